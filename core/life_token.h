#pragma once

#include <memory>

namespace rilo {

// Tells whether an object still lives. The object holds a token; whoever calls out of it (into
// a callback that may free it) or keeps a reference to it takes a watch first and tests the
// watch afterwards. Copying the owner does not copy its life: a copy gets a token of its own.
class TLifeToken {
public:
    class TWatch {
    public:
        TWatch() = default;
        bool Alive() const { return !life_.expired(); }
        explicit operator bool() const { return Alive(); }

    private:
        friend class TLifeToken;
        explicit TWatch(const std::shared_ptr<const char>& life)
            : life_(life)
        {
        }
        std::weak_ptr<const char> life_;
    };

    TLifeToken() = default;
    TLifeToken(const TLifeToken&) { }
    TLifeToken& operator=(const TLifeToken&) { return *this; }

    TWatch Watch() const { return TWatch(life_); }
    // Ends the life early: every watch taken so far reads as gone.
    void Expire() { life_ = std::make_shared<const char>(); }

private:
    std::shared_ptr<const char> life_ = std::make_shared<const char>();
};

} // namespace rilo
