#pragma once

// The Crisp chat: the embed page of the website id the `crisp` setting names,
// with the account data answered only to that page's origin.

#include "pages/support/ChatPages.h"

namespace tv::pages::support {

class CrispChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    CrispChatPage(std::optional<panel::UserInfo> user, std::optional<panel::SubscribeInfo> sub, QWidget *parent = nullptr);
    ~CrispChatPage() override;

    std::optional<QString> websiteId() const { return m_websiteId; }
    QString embedUrl() const;
    QString name() const { return m_name; }
    QString email() const { return m_email; }
    Json sessionData() const { return m_session; }
    // The Retry button of the error view (only while fewer than 3 retries ran).
    void retry() { retryLoad(); }
    void loadWebsiteId();

protected:
    void start() override;

private:
    QCoro::Task<> loadWebsiteIdTask();
    void reload() override;
    void onLoadStop() override;
    void loadFailed(const QString &text) override;
    void beginLoad();
    void createView();

    std::optional<panel::SubscribeInfo> m_sub;
    QString m_name;
    QString m_email;
    Json m_session;
    std::optional<QString> m_websiteId;
    std::optional<QString> m_pageError; // the website id could not be found
    bool m_loadStarted = false;
};

} // namespace tv::pages::support
