/*
 * Gives access to sound and cameras through a library loaded at run time, with silent
 * implementations where it gives none. Multimedia() prefers the object given to SetMultimedia,
 * then the library named by SetMultimediaLibrary, then the silent one, so callers get a reference
 * in each case. The wave player and camera list made here ask for it at first use and keep what
 * they receive, so a later change of library or object does not reach them.
 */
#include "media/multimedia.h"

#include <QFile>
#include <QtGlobal>

#include <dlfcn.h>

#include <optional>

namespace rilo {

namespace {

using TMultimediaEntry = TMultimedia* (*)() noexcept;

// Without the library: no devices, no sound.
class TQuietMultimedia : public TMultimedia {
public:
    std::unique_ptr<TWavePlayer> CreateWavePlayer() override { return std::make_unique<TQuietPlayer>(); }
    std::unique_ptr<TWaveDevices> CreateWaveDevices() override { return std::make_unique<TNoWaveDevices>(); }
    std::unique_ptr<TVideoDevices> CreateCameras() override { return std::make_unique<TNoCameras>(); }
    QStringList AudioDevices(bool, bool) override { return {}; }

private:
    class TQuietPlayer : public TWavePlayer {
    public:
        void PlayWave(const QString&, bool) override { }
        void StopWave() override { }
    };
    class TNoWaveIn : public TWaveInDevice {
    public:
        // Opening fails with a device error, so a caller learns at once that there is no device.
        int Open(const TWaveFormat&, int) override { return kWaveBadDeviceId; }
        int Start(std::function<void(const QByteArray&)>) override { return kWaveError; }
        void Close() override { }
        std::int64_t Position() const override { return 0; }
    };
    class TNoWaveOut : public TWaveOutDevice {
    public:
        int Open(const TWaveFormat&, int, std::function<void()>) override { return kWaveBadDeviceId; }
        int Write(const QByteArray&) override { return kWaveError; }
        int Close() override { return 0; }
        std::int64_t Position() const override { return 0; }
    };
    class TNoWaveDevices : public TWaveDevices {
    public:
        std::unique_ptr<TWaveInDevice> CreateWaveIn() override { return std::make_unique<TNoWaveIn>(); }
        std::unique_ptr<TWaveOutDevice> CreateWaveOut() override { return std::make_unique<TNoWaveOut>(); }
        QStringList WaveOutDevices() override { return {}; }
    };
    class TNoCameras : public TVideoDevices {
    public:
        // The empty list is what makes TCameraVideoDevices turn to its synthetic pattern.
        QStringList DriverNames() override { return {}; }
        std::unique_ptr<TVideoFrameSource> OpenDriver(int) override { return nullptr; }
    };
};

QString& LibraryFile()
{
    // Built at the first call, so it is ready even when used during static initialisation.
    static QString file;
    return file;
}

TMultimedia* installed = nullptr;

TMultimedia& LoadedMultimedia()
{
    // Loaded once for each library file named; stays loaded for the run, as its objects may.
    static std::optional<QString> tried;
    static TMultimedia* loaded = nullptr;
    // The unset optional differs from any name, so the first call enters. A failed load is not
    // repeated until another file is named.
    if (tried != LibraryFile()) {
        tried = LibraryFile();
        // Cleared first, so a failed load does not leave the previous library's object in use.
        loaded = nullptr;
        if (!tried->isEmpty()) {
            // RTLD_NOW makes unresolved functions fail here rather than at their first call;
            // RTLD_LOCAL keeps the library's symbols out of later lookups.
            void* library = dlopen(QFile::encodeName(*tried).constData(), RTLD_NOW | RTLD_LOCAL);
            void* entry = library ? dlsym(library, "RiloMultimedia") : nullptr;
            loaded = entry ? reinterpret_cast<TMultimediaEntry>(entry)() : nullptr;
            if (!loaded) {
                // dlerror gives null when loading and lookup both worked but the entry returned no
                // object, hence the second text.
                const char* error = dlerror();
                qWarning("no sound devices, cameras or sounds: %s", error ? error : "the library has none");
            }
        }
    }
    static TQuietMultimedia quiet;
    return loaded ? *loaded : quiet;
}

class TLazyWavePlayer : public TWavePlayer {
public:
    void PlayWave(const QString& file, bool onlyWhenQuiet) override
    {
        // The library is loaded by the first sound, not when the player is made.
        if (!player_)
            player_ = Multimedia().CreateWavePlayer();
        player_->PlayWave(file, onlyWhenQuiet);
    }
    void StopWave() override
    {
        // With no player nothing has been played, so stopping does not load the library.
        if (player_)
            player_->StopWave();
    }

private:
    std::unique_ptr<TWavePlayer> player_;
};

// The cameras of the library, asked for at the first use; the synthetic pattern where there
// are none.
class TCameraVideoDevices : public TVideoDevices {
public:
    QStringList DriverNames() override
    {
        const QStringList names = Cameras().DriverNames();
        return names.isEmpty() ? synthetic_.DriverNames() : names;
    }
    std::unique_ptr<TVideoFrameSource> OpenDriver(int index) override
    {
        // Makes the same choice as DriverNames, so an index taken from that list opens an entry of
        // the same source. The cameras are asked again each time, so the choice can change between
        // calls.
        if (Cameras().DriverNames().isEmpty())
            return synthetic_.OpenDriver(index);
        return Cameras().OpenDriver(index);
    }

private:
    TVideoDevices& Cameras()
    {
        if (!cameras_)
            cameras_ = Multimedia().CreateCameras();
        return *cameras_;
    }

    std::unique_ptr<TVideoDevices> cameras_;
    TSyntheticVideoDevices synthetic_;
};

} // namespace

TMultimedia& Multimedia()
{
    return installed ? *installed : LoadedMultimedia();
}

void SetMultimediaLibrary(const QString& file)
{
    LibraryFile() = file;
}

void SetMultimedia(TMultimedia* multimedia)
{
    // The pointer is not owned and must stay valid while installed; null returns to the loaded
    // library.
    installed = multimedia;
}

std::unique_ptr<TWavePlayer> MakeWavePlayer()
{
    return std::make_unique<TLazyWavePlayer>();
}

std::unique_ptr<TVideoDevices> MakeCameraVideoDevices()
{
    return std::make_unique<TCameraVideoDevices>();
}

} // namespace rilo
