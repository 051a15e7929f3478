/*
 * Escapes text into simple rich text, so tool tips wrap it.
 */
#include "widgets/PlainText.h"

#include <QTextDocument>

namespace tv::widgets {

QString plainToolTip(const QString &text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace tv::widgets
