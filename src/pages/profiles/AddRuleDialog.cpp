/*
 * Edits a rule through a draft. The constructor copies the rule into m_draft, the field handlers
 * write each change back to it, and submit validates the draft and closes the route with the
 * resulting rule. syncOptions goes the other way, from the draft to the type button and option
 * cards, and must follow any change to the type or flags. For a read-only rule none of the editing
 * widgets is built, so their pointers stay null and the methods that may meet them check first.
 */
#include "pages/profiles/AddRuleDialog.h"

#include "base/Enum.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Scaffold.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tv::pages::profiles {

using config::Rule;
using config::RuleAction;
using config::RuleTarget;
using namespace widgets;

namespace {

QLabel *errorLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("fieldError"));
    widgets::useTextStyle(label, TextStyle::bodySmall);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KitTheme::instance().palette().error.name()));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// Passing no error clears and hides the label, so a message from an earlier submit disappears once
// its field is valid.
void showError(QLabel *label, const std::optional<QString> &error)
{
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
}

CommonCard *optionCard(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setContentsMargins(16, 10, 16, 10);
    // Lets presses on the text fall through to the card, which would otherwise react only around
    // the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *card = new CommonCard(widgets::CommonCardType::plain, 12, label);
    card->setObjectName(name);
    return card;
}

} // namespace

// Packs id, value and order, in that sequence, so that a rule can travel as a route result.
// ruleFromVariant reads them by position, so both must change together. A rule without an order
// stores an empty variant in third place.
QVariant ruleToVariant(const Rule &rule)
{
    return QVariantList { rule.id, rule.value, rule.order ? QVariant(*rule.order) : QVariant() };
}

std::optional<Rule> ruleFromVariant(const QVariant &value)
{
    const QVariantList list = value.toList();
    // A dismissed dialog delivers no list, which converts to an empty one and ends here as no
    // rule.
    if (list.size() != 3)
        return std::nullopt;
    Rule rule;
    rule.id = list[0].toLongLong();
    rule.value = list[1].toString();
    if (!list[2].isNull())
        rule.order = list[2].toString();
    return rule;
}

// The title tests the rule before it is moved from, because the base class is initialised first.
// m_draft and m_readOnly then read m_rule, not the emptied parameter, which relies on m_rule being
// declared before them.
AddRuleDialog::AddRuleDialog(std::optional<Rule> rule, QWidget *parent)
    : CommonDialog(rule ? texts().editRule() : texts().addRule(), new QWidget, {}, QMargins(24, 16, 24, 0), parent)
    , m_rule(std::move(rule))
    , m_draft(draftFromRule(m_rule))
    , m_readOnly(m_rule && isReadOnlyRule(*m_rule))
{
    setObjectName(QStringLiteral("AddRuleDialog"));
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_readOnly) {
        // The whole line, selectable, and why it cannot be changed here.
        auto *line = new QLineEdit(m_rule->value);
        line->setObjectName(QStringLiteral("ruleLine"));
        line->setReadOnly(true);
        line->setFont(QFont(QStringLiteral("JetBrains Mono")));
        column->addWidget(line);
        column->addSpacing(12);
        auto *tip = new QLabel(texts().ruleReadOnlyTip());
        tip->setObjectName(QStringLiteral("readOnlyTip"));
        tip->setWordWrap(true);
        tip->setStyleSheet(QStringLiteral("color: %1;").arg(KitTheme::instance().palette().onSurfaceVariant.name()));
        column->addWidget(tip);
        column->addSpacing(20);
        auto *close = new KitButton(KitButton::Kind::text, texts().confirm());
        close->setObjectName(QStringLiteral("confirm"));
        connect(close, &KitButton::clicked, this, [this] { Route::closeFrom(this); });
        setActions({ close });
        // Leaves before any editing widget exists; submit answers none for such a rule.
        return;
    }

    m_typeButton = new KitButton(KitButton::Kind::tonal, QString());
    m_typeButton->setObjectName(QStringLiteral("ruleType"));
    connect(m_typeButton, &KitButton::clicked, this, &AddRuleDialog::pickRuleType);
    column->addWidget(m_typeButton, 0, Qt::AlignLeft);
    column->addSpacing(24);

    auto *contentLabel = new QLabel(texts().content());
    column->addWidget(contentLabel);
    m_content = new QLineEdit(m_draft.content);
    m_content->setObjectName(QStringLiteral("content"));
    // Keeps the draft current with every keystroke, since submit reads the draft and not the
    // widgets.
    connect(m_content, &QLineEdit::textChanged, this, [this](const QString &text) { m_draft.content = text; });
    connect(m_content, &QLineEdit::returnPressed, this, [this] { submit(); });
    column->addWidget(m_content);
    m_contentError = errorLabel();
    column->addWidget(m_contentError);
    column->addSpacing(24);

    column->addWidget(new QLabel(texts().ruleTarget()));
    m_target = new QComboBox;
    m_target->setObjectName(QStringLiteral("target"));
    m_target->setEditable(true);
    // Without this, pressing Enter would add the typed target to the list of choices.
    m_target->setInsertPolicy(QComboBox::NoInsert);
    m_target->setFixedWidth(200);
    m_target->setMaxVisibleItems(6); // a list at most about 250 high
    for (const RuleTarget target : enumValues<RuleTarget>())
        m_target->addItem(enumName(target));
    // Comes after the items, because adding the first item to an empty box selects it and would
    // replace the text. The handler is connected last, so that neither step overwrites the draft's
    // target.
    m_target->setEditText(m_draft.target);
    connect(m_target, &QComboBox::editTextChanged, this, [this](const QString &text) { m_draft.target = text; });
    column->addWidget(m_target);
    m_targetError = errorLabel();
    column->addWidget(m_targetError);

    m_options = new QWidget;
    m_options->setObjectName(QStringLiteral("ruleOptions"));
    auto *optionsColumn = new QVBoxLayout(m_options);
    optionsColumn->setContentsMargins(0, 20, 0, 0);
    auto *wrap = new FlowBox(8);
    m_srcCard = optionCard(texts().sourceIp(), QStringLiteral("src"));
    m_noResolveCard = optionCard(texts().noResolve(), QStringLiteral("noResolve"));
    m_srcCard->setOnPressed([this] {
        m_draft.src = !m_draft.src;
        syncOptions();
    });
    m_noResolveCard->setOnPressed([this] {
        m_draft.noResolve = !m_draft.noResolve;
        syncOptions();
    });
    wrap->addWidget(m_srcCard);
    wrap->addWidget(m_noResolveCard);
    optionsColumn->addWidget(wrap);
    column->addWidget(m_options);
    column->addSpacing(20);

    auto *confirm = new KitButton(KitButton::Kind::text, texts().confirm());
    confirm->setObjectName(QStringLiteral("confirm"));
    connect(confirm, &KitButton::clicked, this, [this] { submit(); });
    setActions({ confirm });
    // Needs all the widgets above; it gives the type button its first text and sets the first
    // state of the options row.
    syncOptions();
}

void AddRuleDialog::syncOptions()
{
    if (!m_typeButton)
        return;
    m_typeButton->setText(enumStoredText(m_draft.type));
    // The flags keep their values while the row is hidden.
    m_options->setVisible(config::hasParams(m_draft.type));
    m_srcCard->setSelected(m_draft.src);
    m_noResolveCard->setSelected(m_draft.noResolve);
    // Showing or hiding the row changes the height the dialog needs. The cast gives null while the
    // dialog is not in such a route, as can be the case during construction.
    if (auto *route = qobject_cast<DialogRoute *>(Route::of(this)))
        route->relayout();
}

// Changes the type alone. Content, target and flags stay, so switching to another type and back
// loses nothing, and error messages remain until the next submit.
void AddRuleDialog::setRuleType(RuleAction type)
{
    m_draft.type = type;
    syncOptions();
}

// The types travel as ints in both directions, for the option list, the current choice and the
// result, and are cast back to RuleAction for display and on return. The call does not wait: the
// choice arrives in the callback.
void AddRuleDialog::pickRuleType()
{
    QVariantList options;
    for (const RuleAction a : selectableRuleActions())
        options.append(int(a));
    auto *picker = new OptionsDialog(texts().ruleName(), options, int(m_draft.type),
                                     [](const QVariant &v) { return enumStoredText(RuleAction(v.toInt())); });
    picker->setObjectName(QStringLiteral("ruleTypePicker"));
    AppDialogOptions dialogOptions;
    dialogOptions.context = this;
    QPointer<AddRuleDialog> self(this);
    showAppDialog(picker, dialogOptions, [self](const RouteResult &result) {
        // The editor may be gone by the time the picker closes, hence the guarded pointer. A
        // result that is missing or invalid means no choice and leaves the draft alone.
        if (self && result && result->isValid())
            self->setRuleType(RuleAction(result->toInt()));
    });
}

QString AddRuleDialog::contentError() const
{
    // isVisible also depends on the parents, so this is empty while the dialog itself is not on
    // screen, even after a failed submit.
    return m_contentError && m_contentError->isVisible() ? m_contentError->text() : QString();
}

QString AddRuleDialog::targetError() const
{
    return m_targetError && m_targetError->isVisible() ? m_targetError->text() : QString();
}

std::optional<Rule> AddRuleDialog::submit()
{
    if (m_readOnly)
        return std::nullopt;
    // Both fields are checked before anything returns, so two mistakes show together and a
    // corrected field loses its message even if the other still fails.
    const std::optional<QString> contentError = validateRuleContent(m_draft.type, m_draft.content);
    const std::optional<QString> targetError = validateRuleTarget(m_draft.target);
    showError(m_contentError, contentError);
    showError(m_targetError, targetError);
    if (contentError || targetError)
        return std::nullopt;
    // The original rule goes in beside the draft, as the draft alone does not stand for the stored
    // rule. The result is a local value, so it can still be returned after the route has been told
    // to close, and no member is used after that point.
    const Rule rule = ruleFromDraft(m_draft, m_rule);
    Route::closeFrom(this, ruleToVariant(rule));
    return rule;
}

} // namespace tv::pages::profiles
