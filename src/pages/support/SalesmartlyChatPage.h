/*
 * Declares a chat page that derives its URL from the address once, at construction, and supplies
 * the start, reload and load-stop steps of the shared chat base.
 */
#pragma once

// The Salesmartly chat: its page at the configured address.

#include "pages/support/ChatPages.h"

namespace tv::pages::support {

class SalesmartlyChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    explicit SalesmartlyChatPage(QString address, QWidget *parent = nullptr);
    ~SalesmartlyChatPage() override;

    QString pageUrl() const { return m_url; }
    void retry() { retryLoad(); }

protected:
    void start() override;

private:
    void reload() override;
    void onLoadStop() override;
    void beginLoading();
    void createView();

    QString m_url;
};

} // namespace tv::pages::support
