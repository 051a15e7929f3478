#pragma once

// The rule editor: one rule line composed from its type, content, target and,
// for the types that take them, the "src" and "no-resolve" options. It closes
// (Route::closeFrom) with the rule as ruleToVariant, or with none when it is
// dismissed; it stores nothing itself. RULE-SET, SUB-RULE and MATCH lines are
// shown read-only (they have parts the editor has no field for).

#include "config/Rule.h"
#include "pages/profiles/RulesLogic.h"
#include "widgets/AppDialog.h"

#include <QVariant>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tv::widgets {
class CommonCard;
class KitButton;
} // namespace tv::widgets

namespace tv::pages::profiles {

QVariant ruleToVariant(const config::Rule &rule);
std::optional<config::Rule> ruleFromVariant(const QVariant &value);

class AddRuleDialog : public widgets::CommonDialog
{
    Q_OBJECT
public:
    explicit AddRuleDialog(std::optional<config::Rule> rule, QWidget *parent = nullptr);

    const RuleDraft &draft() const { return m_draft; }
    bool isReadOnly() const { return m_readOnly; }
    void setRuleType(config::RuleAction type);
    // Opens the type picker (single choice); a dismissal keeps the type.
    void pickRuleType();
    // Validates; closes with the rule when both fields are valid. Answers the
    // rule it closed with.
    std::optional<config::Rule> submit();

    QLineEdit *contentField() const { return m_content; }
    QComboBox *targetField() const { return m_target; }
    widgets::KitButton *typeButton() const { return m_typeButton; }
    widgets::CommonCard *srcCard() const { return m_srcCard; }
    widgets::CommonCard *noResolveCard() const { return m_noResolveCard; }
    QWidget *optionsRow() const { return m_options; }
    QString contentError() const;
    QString targetError() const;

private:
    void syncOptions();

    std::optional<config::Rule> m_rule;
    RuleDraft m_draft;
    bool m_readOnly = false;
    widgets::KitButton *m_typeButton = nullptr;
    QLineEdit *m_content = nullptr;
    QLabel *m_contentError = nullptr;
    QComboBox *m_target = nullptr;
    QLabel *m_targetError = nullptr;
    QWidget *m_options = nullptr;
    widgets::CommonCard *m_srcCard = nullptr;
    widgets::CommonCard *m_noResolveCard = nullptr;
};

} // namespace tv::pages::profiles
