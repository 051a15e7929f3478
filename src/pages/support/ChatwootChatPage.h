#pragma once

// The Chatwoot chat: its widget page on the configured server; the account
// data goes to it only over https.

#include "pages/support/ChatPages.h"

namespace tv::pages::support {

class ChatwootChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    ChatwootChatPage(QString server, QString token, std::optional<panel::UserInfo> user, std::optional<panel::SubscribeInfo> sub,
                     QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QString widgetUrl() const;
    // Whether the user's data goes to this server (https only).
    bool sendsIdentity() const;
    void retry();

protected:
    void start() override;

private:
    void createView();
    void onLoadStop() override;
    void onLoadError(const QString &description);
    void onLoaded();
    void onError(const QString &text);

    QString m_server;
    QString m_token;
    std::optional<panel::UserInfo> m_user;
    std::optional<panel::SubscribeInfo> m_sub;
    bool m_loading = true;
};

} // namespace tv::pages::support
