#pragma once

#include "core/life_token.h"
#include "ui/dockable_form.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <unordered_map>
#include <vector>

namespace rilo {

class TJabberIQ;
class TJabberSession;
class TXMLTag;
class TframeListbox;
class TframeObjectActions;

// One child entity of a browse reply.
struct TBrowseItem {
    int ImageIndex = -1;
    QString JID;
    QString Type;
    QString Name;
    QStringList Namespaces;
};

// Category images of the browser's image lists.
constexpr int browse_image_user = 0;
constexpr int browse_image_conference = 1;
constexpr int browse_image_other = 4;

// A category ("category" attribute, else the element name): its image and caption.
int BrowseCategoryImage(const QString& category);
QString BrowseCategoryCaption(const QString& category);

// The browse replies of the whole program, kept by the address that was asked (letter case
// ignored) so that an entity can never fill another address's entry; never trimmed.
class TBrowseCache {
public:
    static TBrowseCache& Instance();

    // The stored reply; nullptr when none.
    const TXMLTag* Find(const QString& jid) const;
    // Stores a copy, replacing an earlier one.
    void Store(const QString& jid, const TXMLTag& reply);
    int Count() const { return static_cast<int>(replies_.size()); }
    void Clear() { replies_.clear(); }

private:
    std::unordered_map<QString, std::unique_ptr<TXMLTag>> replies_;
};

// What the browser opens in other parts of the program; the main window installs it.
class TBrowseServices {
public:
    virtual ~TBrowseServices() = default;
    // ShowProfile: the contact profile window of the address.
    virtual void ShowProfile(const QString& jid) = 0;
};

// The rows of the child list: name (or JID), JID and type.
class TBrowseModel : public QAbstractTableModel {
public:
    explicit TBrowseModel(QObject* parent = nullptr);

    // The items shown and how many rows show (the list view's item count).
    void SetItems(const std::vector<std::unique_ptr<TBrowseItem>>* items, int count);
    void SetImages(const QPixmap* small, const QPixmap* large);
    void SetLargeIcons(bool large);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Tells the views that the items changed order.
    void Reordered();

private:
    const std::vector<std::unique_ptr<TBrowseItem>>* items_ = nullptr;
    int count_ = 0;
    const QPixmap* small_ = nullptr;
    const QPixmap* large_ = nullptr;
    bool large_icons_ = false;
};

// The list view of the child entities in its four styles: a report with columns, or icons.
class TBrowseListView : public QStackedWidget {
public:
    enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

    TBrowseListView(TBrowseModel& model, QWidget* parent = nullptr);

    void SetViewStyle(int style);
    int ViewStyle() const { return style_; }
    // The selected row; -1 for none.
    int SelectedRow() const;
    void SelectRow(int row);

    TBrowseModel& Model() { return model_; }
    QTreeView* Report;
    QListView* Icons;

private:
    TBrowseModel& model_;
    int style_ = vsIcon;
};

// The service browser: asks an address for its browse record, shows the entity's category,
// name and namespaces and its children, with a back/forward history and the shared cache.
class TfrmBrowse : public TfrmDockable {
public:
    TfrmBrowse(TSessionContext& context, TShellWindowServices* windows, TBrowseServices* services);
    ~TfrmBrowse() override;

    QString ClassName() const override { return QStringLiteral("TfrmBrowse"); }

    // Browses the address: from the cache unless refresh is asked for, else by a request.
    void Browse(const QString& jid, bool refresh);
    // Handles a reply (from the network or, cached, from the cache).
    void HandleReply(const QString& event, TXMLTag* tag, bool cached);
    void AddHistory(const QString& jid);

    // Handlers.
    void btnGoClick();
    void btnRefreshClick();
    void btnHomeClick();
    void btnBackClick();
    void btnFwdClick();
    void vwBrowseClick(int row);
    void vwBrowseColumnClick(int column);
    void vwBrowseSelectItem(int row);
    void mnuBrowseNewWindowClick();
    void mnuProfileClick();
    void mnuVersionClick();
    void mnuTimeClick();
    void mnuLastClick();
    void SetViewStyle(int style);

    const std::vector<std::unique_ptr<TBrowseItem>>& Items() const { return items_; }
    const QStringList& History() const { return history_; }
    int HistoryPosition() const { return histPos_; }
    // The request waiting for its reply; nullptr for none.
    TJabberIQ* PendingRequest() const;
    // The address the view shows or waits for.
    const QString& BrowsedJid() const { return browsedJid_; }

    // Tool bar.
    QToolButton* btnBack;
    QToolButton* btnFwd;
    QToolButton* btnHome;
    QToolButton* btnView;
    QToolButton* btnBookmark;
    QMenu* mnuBack;
    QMenu* mnuView;
    QAction* mnuViewReport;
    QAction* mnuViewLarge;
    QAction* mnuViewSmall;
    QAction* mnuViewList;
    // Address bar.
    QLabel* lblAddress;
    QComboBox* cboJID;
    QToolButton* btnGo;
    QToolButton* btnRefresh;
    QToolButton* btnClose;
    // Information panel.
    QLabel* imgPicture;
    QLabel* imgIcon;
    QLabel* lblHeader;
    QLabel* lblTitle;
    TframeObjectActions* frameActions;
    TframeListbox* frameNamespaces;
    // Child list.
    TBrowseModel* model;
    TBrowseListView* vwBrowse;
    QStatusBar* StatusBar;
    QLabel* lblCount;
    // Pop-up menu of the list.
    QMenu* popBrowse;
    QAction* mnuBrowse;
    QAction* mnuBrowseNewWindow;
    QAction* mnuBookmark;
    QAction* mnuProfile;
    QAction* mnuVersion;
    QAction* mnuTime;
    QAction* mnuLast;
    QAction* mnuSearch;
    QAction* mnuRegister;
    QAction* mnuConference;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolBar();
    void BuildPopup();
    void ClearView();
    void FreePending();
    void ShowEntity(const TXMLTag& entity);
    // Whether the reply comes from the address asked (a reply without "from" from the own server).
    bool IsFromAsked(const TXMLTag& reply) const;
    void SortItems();
    void SendQuery(const QString& xmlns);
    const TBrowseItem* SelectedItem() const;
    TJabberSession* Session() const;

    TSessionContext& context_;
    TBrowseServices* services_;
    QStringList history_;
    int histPos_ = 0;
    QString browsedJid_;
    TJabberIQ* pending_ = nullptr;
    TLifeToken::TWatch pendingLife_;
    std::vector<std::unique_ptr<TBrowseItem>> items_;
    QPixmap smallImages_;
    QPixmap largeImages_;
    TLifeToken life_;
};

// Opens a browser window on the address (without the cache), or on the own server.
TfrmBrowse* ShowBrowseWindow(TSessionContext& context, TShellWindowServices* windows,
    TBrowseServices* services, const QString& jid = QString());

} // namespace rilo
