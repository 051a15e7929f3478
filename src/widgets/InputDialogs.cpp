/*
 * Builds the input dialogs and the colour picker. The dialogs fill their content and actions in
 * the constructor and hand their result to Route::closeFrom: a text, a key and value list, a
 * colour number or nothing. ValidatedField joins a line edit with an error label, and the dialogs
 * that use it validate again before closing, so a field nobody typed in is checked too. In
 * ColorPicker, hue, saturation and value are the working state: mouse events change them, and
 * apply derives the colour, repaints and signals the change.
 */
#include "widgets/InputDialogs.h"

#include "l10n/Texts.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/Painters.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// ---- ValidatedField

ValidatedField::ValidatedField(const QString &label, const QString &initial,
                               std::function<std::optional<QString>(const QString &)> check, const QString &hint,
                               const QString &suffix, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(initial))
    , m_error(new QLabel)
    , m_check(std::move(check))
{
    m_error->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!label.isEmpty()) {
        auto *labelWidget = new QLabel(label);
        labelWidget->setTextFormat(Qt::PlainText);
        widgets::useTextStyle(labelWidget, TextStyle::bodySmall);
        layout->addWidget(labelWidget);
    }
    m_edit->setPlaceholderText(hint);
    m_edit->setMinimumHeight(40);
    if (!suffix.isEmpty()) {
        auto *suffixLabel = new QLabel(suffix);
        suffixLabel->setTextFormat(Qt::PlainText);
        auto *row = new QHBoxLayout;
        row->addWidget(m_edit, 1);
        row->addWidget(suffixLabel);
        layout->addLayout(row);
    } else {
        layout->addWidget(m_edit);
    }
    widgets::useTextStyle(m_error, TextStyle::bodySmall);
    useKitColor(m_error, QPalette::WindowText, &KitPalette::error);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    // textEdited comes from the user's typing and not from setText, so filling the field by
    // program shows no error. textChanged below covers both and is passed on to the owner.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        m_touched = true;
        validate();
    });
    connect(m_edit, &QLineEdit::textChanged, this, &ValidatedField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, &ValidatedField::submitted);
}

QString ValidatedField::text() const
{
    return m_edit->text();
}

bool ValidatedField::validate()
{
    // The check returns a message for a bad text and nothing for a good one. Without a check
    // function every text passes.
    const std::optional<QString> message = m_check ? m_check(text()) : std::nullopt;
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    return !message;
}

QString ValidatedField::errorText() const
{
    // isHidden tells whether the label itself was hidden, whatever the state of its parents. An
    // error is thus reported even while the dialog is not on screen, where isVisible would be
    // false.
    return m_error->isHidden() ? QString() : m_error->text();
}

// ---- TextInputDialog

TextInputDialog::TextInputDialog(const Options &options, QWidget *parent)
    : CommonDialog(options.title, new QWidget, {}, QMargins(24, 16, 24, 0), parent)
    , m_options(options)
    , m_field(new ValidatedField(options.labelText.value_or(QString()), options.initialValue, options.validator,
                                 options.hintText.value_or(QString()), options.suffixText.value_or(QString())))
    , m_reset(new KitButton(KitButton::Kind::text, texts().reset()))
    , m_submit(new KitButton(KitButton::Kind::text, texts().submit()))
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    m_reset->setObjectName(u"reset"_s);
    m_submit->setObjectName(u"submit"_s);
    setActions({ m_reset, m_submit });
    // Reset is offered only if a reset value exists and differs from the current text. Hiding the
    // button otherwise also keeps its click handler from reading an empty optional.
    auto updateReset = [this] { m_reset->setVisible(m_options.resetValue && m_field->text() != *m_options.resetValue); };
    updateReset();
    connect(m_field, &ValidatedField::textChanged, this, updateReset);
    connect(m_field, &ValidatedField::submitted, this, &TextInputDialog::submit);
    connect(m_submit, &KitButton::clicked, this, &TextInputDialog::submit);
    connect(m_reset, &KitButton::clicked, this, [this] { Route::closeFrom(this, *m_options.resetValue); });
}

void TextInputDialog::submit()
{
    // Enter and the submit button both end here. A failed check shows its message and leaves the
    // dialog open.
    if (!m_field->validate())
        return;
    Route::closeFrom(this, m_field->text());
}

// ---- MultilineTextDialog

MultilineTextDialog::MultilineTextDialog(const QString &title, const QString &initialValue, std::optional<QString> resetValue,
                                         QWidget *parent)
    : CommonDialog(title, new QPlainTextEdit(initialValue), {}, QMargins(24, 16, 24, 0), parent)
    , m_edit(static_cast<QPlainTextEdit *>(content()))
    , m_reset(new KitButton(KitButton::Kind::text, texts().reset()))
    , m_resetValue(std::move(resetValue))
{
    m_edit->setMinimumHeight(5 * 20 + 12);
    m_reset->setObjectName(u"reset"_s);
    auto *submit = new KitButton(KitButton::Kind::text, texts().submit());
    submit->setObjectName(u"submit"_s);
    setActions({ m_reset, submit });
    // The same rule as in TextInputDialog: no button without a reset value, which the click
    // handler below dereferences.
    auto updateReset = [this] { m_reset->setVisible(m_resetValue && m_edit->toPlainText() != *m_resetValue); };
    updateReset();
    connect(m_edit, &QPlainTextEdit::textChanged, this, updateReset);
    connect(submit, &KitButton::clicked, this, &MultilineTextDialog::submit);
    connect(m_reset, &KitButton::clicked, this, [this] { Route::closeFrom(this, *m_resetValue); });
}

void MultilineTextDialog::submit()
{
    const QString text = m_edit->toPlainText();
    // An empty text is not submitted and the dialog stays open. The reset button does not pass
    // through here, so an empty reset value can still be returned.
    if (text.isEmpty())
        return;
    Route::closeFrom(this, text);
}

// ---- KeyValueInputDialog

std::optional<QString> validateEntryField(const QString &text, const TextValidator &own, const QString &fallbackLabel)
{
    // The field's own message wins over the general one for empty text. Even if the own check
    // accepts an empty text, the test below refuses it.
    if (own) {
        if (std::optional<QString> message = own(text))
            return message;
    }
    if (text.isEmpty())
        return texts().emptyTip(fallbackLabel);
    return std::nullopt;
}

KeyValueInputDialog::KeyValueInputDialog(const QString &title, std::optional<InputField> keyField, const InputField &valueField,
                                         QWidget *parent)
    : CommonDialog(title, new QWidget, {}, QMargins(24, 16, 24, 0), parent)
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (keyField) {
        // Copied because the lambda outlives the constructor's parameter.
        const TextValidator own = keyField->validator;
        m_key = new ValidatedField(keyField->label, keyField->initialValue,
                                   [own](const QString &text) { return validateEntryField(text, own, texts().key()); });
        m_key->setObjectName(u"keyField"_s);
        layout->addWidget(m_key);
    }
    const TextValidator own = valueField.validator;
    m_value = new ValidatedField(valueField.label, valueField.initialValue,
                                 [own](const QString &text) { return validateEntryField(text, own, texts().value()); });
    m_value->setObjectName(u"valueField"_s);
    layout->addWidget(m_value);
    auto *confirmButton = new KitButton(KitButton::Kind::text, texts().confirm());
    confirmButton->setObjectName(u"confirm"_s);
    setActions({ confirmButton });
    connect(confirmButton, &KitButton::clicked, this, &KeyValueInputDialog::confirm);
    // Enter confirms from the value field; the key field's submitted signal is not connected.
    connect(m_value, &ValidatedField::submitted, this, &KeyValueInputDialog::confirm);
}

void KeyValueInputDialog::confirm()
{
    // Both fields are validated before either result is tested. Joining the calls in one condition
    // would skip the second after a failure, and its message would not appear.
    const bool keyOk = !m_key || m_key->validate();
    const bool valueOk = m_value->validate();
    if (!keyOk || !valueOk)
        return;
    // The result's type depends on the dialog's form: a list of key and value with a key field, a
    // plain text without one. The caller has to expect the matching type.
    if (m_key)
        Route::closeFrom(this, QStringList { m_key->text(), m_value->text() });
    else
        Route::closeFrom(this, m_value->text());
}

// ---- ColorPicker

double pickerHue(double dx, double dy)
{
    // Since y grows downwards, the angle runs clockwise from the right: right is 0, down 90, left
    // 180. Straight up gives -90 from atan2, which becomes 270; fmod turns a full 360 back into 0.
    return std::fmod(std::atan2(dy, dx) * 180 / std::numbers::pi + 360, 360.0);
}

PickerHit pickerHitTest(const QSizeF &size, const QPointF &pos)
{
    const double s = std::min(size.width(), size.height());
    // Here a is the ring's inner radius and h half the square's side. A widget of 250 by 250 gives
    // a = 105 and h = 48.5, so the ring spans 105 to 125 from the centre. A position between
    // square and ring leaves the hit at its default.
    const double a = s / 2 - 20;
    const double h = (a - 8) / 2;
    const double dx = pos.x() - size.width() / 2, dy = pos.y() - size.height() / 2;
    const double d = std::hypot(dx, dy);
    PickerHit hit;
    if (std::abs(dx) < h && std::abs(dy) < h) {
        hit.where = PickerHit::Where::square;
        // Saturation grows from left to right and value from bottom to top. With h = 48.5, dx =
        // 24.25 and dy = -24.25 both come out as 0.75.
        hit.saturation = std::clamp(dx * 0.5 / h + 0.5, 0.0, 1.0);
        hit.value = std::clamp(0.5 - dy * 0.5 / h, 0.0, 1.0);
    } else if (d >= a && d <= a + 20) {
        hit.where = PickerHit::Where::ring;
        hit.hue = pickerHue(dx, dy);
    }
    return hit;
}

ColorPicker::ColorPicker(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    float h, s, v, a;
    color.getHsvF(&h, &s, &v, &a);
    // Qt reports a hue of -1 for greys, which have none; they start at 0. m_hue is in degrees,
    // while QColor works from 0 to 1.
    m_hue = h < 0 ? 0 : h * 360.0;
    m_saturation = s;
    m_value = v;
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(120, 120);
}

// The three components are kept beside the colour because a grey cannot hold a hue: at saturation
// 0, reading it back from m_color would lose the user's choice. The alpha of the previous colour
// is carried over.
void ColorPicker::apply()
{
    m_color = QColor::fromHsvF(float(m_hue / 360.0), float(m_saturation), float(m_value), m_color.alphaF());
    update();
    Q_EMIT colorChanged(m_color);
}

void ColorPicker::mousePressEvent(QMouseEvent *event)
{
    const PickerHit hit = pickerHitTest(size(), event->position());
    // The press decides which part the drag controls until the button is released. A press outside
    // both parts changes nothing.
    m_inSquare = hit.where == PickerHit::Where::square;
    m_onRing = hit.where == PickerHit::Where::ring;
    if (m_inSquare) {
        m_saturation = hit.saturation;
        m_value = hit.value;
        apply();
    } else if (m_onRing) {
        m_hue = hit.hue;
        apply();
    }
}

void ColorPicker::mouseMoveEvent(QMouseEvent *event)
{
    const double s = std::min(width(), height());
    // These are the measures of pickerHitTest and must change together with it. The hit test
    // itself is not used here, because a drag that leaves the square should clamp at its edge and
    // one that leaves the ring should still turn the hue.
    const double h = (s / 2 - 20 - 8) / 2;
    const double dx = event->position().x() - width() / 2.0, dy = event->position().y() - height() / 2.0;
    if (m_inSquare) {
        m_saturation = std::clamp(dx * 0.5 / h + 0.5, 0.0, 1.0);
        m_value = std::clamp(0.5 - dy * 0.5 / h, 0.0, 1.0);
        apply();
    } else if (m_onRing) {
        m_hue = pickerHue(dx, dy);
        apply();
    }
}

void ColorPicker::mouseReleaseEvent(QMouseEvent *)
{
    m_inSquare = m_onRing = false;
}

void ColorPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSizeF s = size();
    // The thumbs are painted last so that they lie on top of the ring and the square.
    HueRingPainter {}.paint(p, s);
    SaturationValuePainter { m_hue, m_saturation, m_value }.paint(p, s);
    SaturationValueThumbPainter { m_saturation, m_value }.paint(p, s);
    HueThumbPainter { m_hue }.paint(p, s);
}

// ---- PaletteDialog

QString paletteLabel(const QColor &color)
{
    // Two padded hex digits per channel, without alpha: red 1, green 171 and blue 255 give
    // #01ABFF.
    return u"#%1%2%3"_s.arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

PaletteDialog::PaletteDialog(QWidget *parent)
    : CommonDialog(texts().palette(), new QWidget, {}, QMargins(24, 16, 24, 0), parent)
    , m_picker(new ColorPicker(QColor::fromRgba(0x00000000)))
    , m_button(new KitButton(KitButton::Kind::filled, paletteLabel(QColor::fromRgba(0x00000000))))
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(24);
    m_picker->setFixedSize(250, 250);
    layout->addWidget(m_picker, 0, Qt::AlignHCenter);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    m_button->setObjectName(u"colorButton"_s);
    auto recolor = [this](const QColor &color) {
        m_button->setText(paletteLabel(color));
        // The picker starts from a fully transparent colour and carries that alpha along, so the
        // scheme is built from an opaque copy.
        QColor opaque = color;
        opaque.setAlpha(255);
        const KitPalette scheme = KitTheme::instance().schemeFor(opaque, KitTheme::instance().isDark());
        m_button->setColors(scheme.primary, scheme.onPrimary);
        m_button->updateGeometry();
    };
    // Called once by hand, since the picker signals only later changes and the button needs its
    // first colours.
    recolor(m_picker->color());
    connect(m_picker, &ColorPicker::colorChanged, this, recolor);
    auto *cancel = new KitButton(KitButton::Kind::text, texts().cancel());
    auto *confirm = new KitButton(KitButton::Kind::text, texts().confirm());
    cancel->setObjectName(u"cancel"_s);
    confirm->setObjectName(u"confirm"_s);
    setActions({ cancel, confirm });
    connect(cancel, &KitButton::clicked, this, [this] { Route::closeFrom(this, std::nullopt); });
    // rgba() is an unsigned 32-bit number, and qint64 holds its whole range without turning
    // negative. Cancel closes with no value, which keeps it distinct from choosing black.
    connect(confirm, &KitButton::clicked, this, [this] { Route::closeFrom(this, qint64(m_picker->color().rgba())); });
}

} // namespace tv::widgets
