#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace rilo {

// A fault of the command line or of the parser's set-up.
class EGetOpt : public std::runtime_error {
public:
    explicit EGetOpt(const QString& message)
        : std::runtime_error(message.toStdString())
        , Message(message)
    {
    }
    QString Message;
};

// The option parser. Options are "-x" (also "/x": a slash and exactly one character, so that
// absolute paths stay values), "--name" or "--name=value"; anything else is a bare parameter.
// Letters and long names compare without case; values keep theirs.
class TGetOpts {
public:
    // params[0] is the program path, the rest the parameters in order.
    explicit TGetOpts(const QStringList& params);

    // One letter per option (lower-cased).
    QString Options() const { return options_; }
    void SetOptions(const QString& letters) { options_ = letters.toLower(); }
    // Comma-separated long names, one per letter (lower-cased).
    QString LongOpts() const { return longOpts_.join(u','); }
    void SetLongOpts(const QString& names);
    // One flag per letter: ":" takes a value.
    QString OptFlags() const { return optFlags_; }
    void SetOptFlags(const QString& flags) { optFlags_ = flags; }
    // One flag per letter: "x" is required, a blank optional.
    QString ReqFlags() const { return reqFlags_; }
    void SetReqFlags(const QString& flags);
    // Comma-separated default values, one per letter; "-" is no default.
    QString Defaults() const { return defaults_.join(u','); }
    void SetDefaults(const QString& values);

    // Reads the next parameter: false when every parameter is read; throws EGetOpt.
    bool NextOption();

    // The number of the next parameter to read (1 at first).
    int OptInd = 1;
    // 1-based place of the option in Options; 0 for a bare parameter.
    int OptPos = 0;
    // The option letter; QChar(0) for a bare parameter.
    QChar OptChar;
    // The option's value, or the bare parameter.
    QString OptArg;

    // Whether the parameter starts an option: "-..." or "/" and one character.
    static bool IsOptionText(const QString& param);

private:
    int ParamCount() const { return static_cast<int>(params_.size()) - 1; }
    QString ProgramPath() const { return params_.value(0); }
    void CheckSetUp() const;
    [[noreturn]] void Fail(const QString& format) const;
    [[noreturn]] void Fail(const QString& format, const QString& value) const;
    void TakeValue(const QString& optionText, const QString& defaultValue);

    QStringList params_;
    QString options_;
    QStringList longOpts_;
    QString optFlags_;
    QString reqFlags_;
    QStringList defaults_;
    QString requiredLeft_;
};

// The client's option table, ready for NextOption.
void SetUpClientOptions(TGetOpts& opts);

// The text "-?" shows.
QString CommandLineHelpText();

} // namespace rilo
