#include "config/NetworkSettings.h"

namespace tv::config {

const QStringList &NetworkProps::defaultBypassDomain()
{
    // Large domestic sites first (their traffic should never take the proxy),
    // then the local and private address ranges.
    static const QStringList list {
        QStringLiteral("*.baidu.com"),    QStringLiteral("*.qq.com"),  QStringLiteral("*.taobao.com"), QStringLiteral("*.jd.com"),
        QStringLiteral("*.bilibili.com"), QStringLiteral("localhost"), QStringLiteral("*.local"),      QStringLiteral("127.*"),
        QStringLiteral("10.*"),           QStringLiteral("172.16.*"),  QStringLiteral("172.17.*"),     QStringLiteral("172.18.*"),
        QStringLiteral("172.19.*"),       QStringLiteral("172.2*"),    QStringLiteral("172.30.*"),     QStringLiteral("172.31.*"),
        QStringLiteral("192.168.*"),
    };
    return list;
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::NetworkProps);
TV_RECORD_INSTANTIATE(tv::config::AccessControlProps);
TV_RECORD_INSTANTIATE(tv::config::VpnProps);
TV_RECORD_INSTANTIATE(tv::config::DAVProps);
