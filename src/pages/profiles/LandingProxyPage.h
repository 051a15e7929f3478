#pragma once

// The landing proxy page: the stored landing proxies as cards (the active one
// outlined and badged), with add, edit, delete and enable / disable, and the
// edit form with its validators. Its texts are fixed Chinese texts.
//
// Enabling or disabling an entry, deleting the active one and editing the
// active one save the store and then restart the core, so the configuration
// generation chains the new active entry (or none) in; adding and editing
// another entry only save.

#include "core/LandingProxy.h"
#include "widgets/Sheets.h"

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace tv::state {
class UserMessages;
}

namespace tv::pages::profiles {

namespace landingTexts {
inline const QString title = QStringLiteral("落地代理");
inline const QString add = QStringLiteral("添加");
inline const QString empty = QStringLiteral("暂无落地代理配置");
inline const QString emptyHint = QStringLiteral("点击右上角「添加」来创建");
inline const QString hint = QStringLiteral("启用后流量链路：您的设备 → 订阅节点 → 落地代理 → 目标网站\n同一时间只能启用一个落地代理");
inline const QString active = QStringLiteral("使用中");
inline const QString edit = QStringLiteral("编辑");
inline const QString remove = QStringLiteral("删除");
inline const QString enable = QStringLiteral("启用");
inline const QString disable = QStringLiteral("停用");
inline const QString needsAuth = QStringLiteral(" · 需认证");
inline const QString deleteTitle = QStringLiteral("删除确认");
inline const QString cancel = QStringLiteral("取消");
inline const QString editTitle = QStringLiteral("编辑落地代理");
inline const QString addTitle = QStringLiteral("添加落地代理");
inline const QString save = QStringLiteral("保存");
inline const QString addressRequired = QStringLiteral("请输入服务器地址");
inline const QString portRequired = QStringLiteral("请输入端口");
inline const QString portInvalid = QStringLiteral("请输入有效端口 (1-65535)");
} // namespace landingTexts

// The form's validators (none: valid).
std::optional<QString> validateLandingAddress(const QString &text);
std::optional<QString> validateLandingPort(const QString &text);
// The port of a valid port text (decimal with an optional sign, or
// hexadecimal after 0x); none when it does not parse or is out of range.
std::optional<int> parseLandingPort(const QString &text);

// A card's title and subtitle.
QString landingTitle(const core::LandingProxy &entry);
QString landingSubtitle(const core::LandingProxy &entry);

class LandingProxyEditDialog : public QWidget
{
    Q_OBJECT
public:
    LandingProxyEditDialog(widgets::SheetType type, std::optional<core::LandingProxy> entry, QWidget *parent = nullptr);

    // Validates; closes with the entry (landingToVariant) when the form is valid.
    std::optional<core::LandingProxy> save();

    QLineEdit *labelField() const { return m_label; }
    QComboBox *protocolField() const { return m_protocol; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *portField() const { return m_port; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *passwordField() const { return m_password; }
    QString addressError() const;
    QString portError() const;

private:
    std::optional<core::LandingProxy> m_entry;
    QLineEdit *m_label, *m_address, *m_port, *m_username, *m_password;
    QComboBox *m_protocol;
    QLabel *m_addressError, *m_portError;
};

QVariant landingToVariant(const core::LandingProxy &entry);
std::optional<core::LandingProxy> landingFromVariant(const QVariant &value);

class LandingProxyPage : public QWidget
{
    Q_OBJECT
public:
    explicit LandingProxyPage(widgets::SheetType type, QWidget *parent = nullptr);
    ~LandingProxyPage() override;

    bool isLoading() const { return m_loading; }
    const core::LandingProxyStore &store() const { return m_store; }

    QCoro::Task<> load();
    QCoro::Task<> toggleActive(core::LandingProxy entry);
    QCoro::Task<> deleteItem(core::LandingProxy entry);
    QCoro::Task<> editItem(core::LandingProxy entry);
    QCoro::Task<> addItem();
    // The delete confirmation: true, false or none (dismissed).
    QCoro::Task<std::optional<bool>> confirmDeleteDialog(core::LandingProxy entry);

    QList<QWidget *> cards() const { return m_cards; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *addButton() const { return m_add; }

private:
    QCoro::Task<> saveStore();
    QCoro::Task<> restartCore();
    // The form's result, or none.
    QCoro::Task<std::optional<core::LandingProxy>> openEditor(std::optional<core::LandingProxy> entry);
    void redraw();
    QWidget *makeCard(const core::LandingProxy &entry);

    core::LandingProxyStore m_store;
    bool m_loading = true;
    QStackedLayout *m_stack;
    QWidget *m_loadingView;
    QWidget *m_empty;
    QWidget *m_listHolder;
    QVBoxLayout *m_listColumn;
    QWidget *m_add;
    QList<QWidget *> m_cards;
};

} // namespace tv::pages::profiles
