#pragma once

// The web page window: one page, at the place and size its caller gives, for the pages the
// service pushes as system broadcasts. HTML text is written to "BroadCast.htm" in the data
// folder and shown from a copy of the window's own, with no scripts, plugins or other local
// files.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTemporaryFile>
#include <QWidget>

#include <stdexcept>

namespace rilo {

class TWebBrowser;
class TWebBrowserFactory;

// A bound of the window that is not a decimal integer.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TfrmBrowser : public QWidget {
public:
    // The design-time client size.
    static constexpr int kDesignWidth = 482;
    static constexpr int kDesignHeight = 318;
    // Windows smaller than this are enlarged to it.
    static constexpr int kMinimumSide = 100;

    // Opens a new window showing the content: an address when isText is false or the content
    // begins with "http://", else escaped HTML text. height, width, left and top are decimal
    // texts; one that is not an integer throws EConvertError before any window is made. The
    // window is kept on the available screen. dataFolder: where "BroadCast.htm" goes.
    static TfrmBrowser* OpenPage(TWebBrowserFactory& browsers, const QString& dataFolder, const QString& caption,
        const QString& content, bool isText, const QString& height, const QString& width, const QString& left,
        const QString& top);
    // The newest window; none once it is gone.
    static TfrmBrowser* Newest();

    // The HTML text with its markup unescaped, as the window writes it to the file.
    static QString UnescapeContent(const QString& content);

    const QString& Content() const { return content_; }
    bool IsText() const { return isText_; }
    TWebBrowser* WebBrowser1 = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TfrmBrowser(TWebBrowserFactory& browsers, const QString& dataFolder, const QString& content, bool isText);
    // Whether the content is HTML text (not an address).
    bool ShowsText() const;
    void ShowContent();
    // Sizes the window so that its frame, once known, lies on the outer bounds.
    void FitFrame();

    QString dataFolder_;
    QString content_;
    bool isText_ = true;
    bool shown_ = false;
    QRect outer_;
    bool fitted_ = false;
    // The window's own copy of the page, removed with the window.
    QTemporaryFile page_;
};

} // namespace rilo
