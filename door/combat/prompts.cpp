/*
 * Puts the questions that come before an attack and shows the plan to be confirmed. A caller
 * describes its words, colours and rules in a prompt structure, and the loops here work through
 * it: one opens the gang file and tests the number typed against the target rules, the other sorts
 * a typed count into refused, asked again or taken. An empty result from either tells the caller
 * to end the attack.
 */
#include "door/combat/prompts.h"

#include <algorithm>
#include <string>

#include "door/runtime/input.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv::battle {

void SendPieces(Session& s, const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        // A piece without a colour is shown in the one already on.
        if (p.color) SetColor(s, *p.color);
        SendText(s, p.text);
    }
}

void Refuse(Session& s, const Piece& message) {
    NewLine(s);
    if (message.color) SetColor(s, *message.color);
    SendLine(s, message.text);
    NewLine(s);
}

namespace {

// Tells whether the answer breaks one rule. AboveGangs and OwnGang compare the number without
// asking whether the answer was one at all; NoGang and NotNumber are the checks that catch other
// text.
bool Breaks(const TargetRule& rule, const Session& s, const Battlefield& field, const ParsedNumber& answer,
            std::int32_t target) {
    switch (rule.check) {
        case TargetCheck::AboveGangs: return target > field.gangs();
        case TargetCheck::OwnGang: return target == s.currentGang.gangNumber;
        case TargetCheck::NoGang: return !answer.ok || !field.IsGang(target);
        case TargetCheck::NotNumber: return !answer.ok;
    }
    return false;
}

}  // namespace

std::optional<std::int32_t> ChooseTarget(Session& s, const TargetPrompt& p, std::optional<Battlefield>& field) {
    for (;;) {
        NewLine(s);
        SendPieces(s, p.lead);
        // Opened between lead and tail, on the first question only unless the prompt wants it
        // reopened. The count shown next and the rules below both rely on it.
        if (!field || p.reopen) field.emplace(s);
        SendPieces(s, p.tail);
        const std::int16_t gangs = field->gangs();
        SendNumber(s, p.count, gangs);
        SendText(s, palette::kBrightBlue, p.close);
        if (p.answer) SetColor(s, *p.answer);
        // Without a limit of its own the prompt reads as many keys as the count has digits: with
        // 12 gangs, two.
        const ParsedNumber answer = ParseNumber(InputKeys(s, p.limit > 0 ? p.limit : DecimalLength(gangs)));
        const std::int32_t target = p.wide ? answer.value : Wrap16(answer.value);
        // The first broken rule settles both the message and whether the attack ends, so a prompt
        // must list its rules in the order they should win.
        const auto broken = std::find_if(p.rules.begin(), p.rules.end(), [&](const TargetRule& rule) {
            return Breaks(rule, s, *field, answer, target);
        });
        if (broken == p.rules.end()) return target;
        if (!broken->message.text.empty()) Refuse(s, broken->message);
        if (broken->ends) return std::nullopt;
    }
}

namespace {

struct Typed {
    bool empty = false;
    ParsedNumber number;
};

Typed AskOnce(Session& s, const CountPrompt& p, std::int32_t held) {
    if (p.before) SetColor(s, *p.before);
    if (p.questionColor) SendAmountPrompt(s, *p.questionColor, p.question, held);
    else SendAmountPrompt(s, p.question, held);
    if (p.cyanAnswer) SetColor(s, palette::kAnswer);
    // The key limit follows the holding's digits, which still lets too much through: a gang with
    // 250 can type 999, so the checks on the count are needed.
    const std::string answer = InputKeys(s, DecimalLength(held));
    Typed t;
    t.empty = IsEmptyAnswer(answer);
    if (!t.empty) t.number = ParseNumber(answer);
    return t;
}

// The two ways differ when the holding is below zero. With -5 held and 0 typed, `typedOnly`
// compares 0 with 0 and lets it pass; the plain comparison finds 0 above -5.
bool AboveHeld(const CountPrompt& p, const Typed& t, std::int32_t count, std::int32_t held) {
    if (p.typedOnly) return !t.empty && t.number.ok && t.number.value > std::max(held, 0);
    return count > held;
}

}  // namespace

// The order of the checks decides which reply wins: nothing held, a negative count, more than is
// held, Enter alone, text that is no number, then the prompt's own limits.
std::optional<std::int32_t> AskForces(Session& s, const CountPrompt& p, std::int32_t held) {
    for (;;) {
        NewLine(s);
        if (!p.noneMessage.empty() && held == 0) {
            SendLine(s, p.noneMessage);
            NewLine(s);
            return std::nullopt;
        }
        const Typed t = AskOnce(s, p, held);
        const std::int32_t count = p.wide ? t.number.value : Wrap16(t.number.value);
        if (p.refuseNegative && !t.empty && count < 0) {
            NewLine(s);
            continue;
        }
        if (p.overHeld && AboveHeld(p, t, count, held)) {
            Refuse(s, *p.overHeld);
            return std::nullopt;
        }
        // Enter alone returns from here, so the default is not measured against the limits below.
        if (t.empty && p.fallback != CountDefault::None) {
            const std::int32_t all = p.fallback == CountDefault::Held16 ? Wrap16(held) : held;
            if (p.mustSend && !CanSend(all, held)) continue;
            if (p.lineBeforeDefault) NewLine(s);
            SendNumberLine(s, palette::kFigure, all);
            return all;
        }
        // A refused negative or a count over the holding has already left with line breaks of its
        // own, so this one does not double them.
        if (p.typedBreak == TypedBreak::BeforeChecks) NewLine(s);
        if (!t.number.ok || (p.mustSend && !CanSend(count, held))) continue;
        const auto over =
            std::find_if(p.limits.begin(), p.limits.end(), [&](const CountLimit& l) { return count > l.limit; });
        if (over != p.limits.end()) {
            Refuse(s, over->message);
            if (over->ends) return std::nullopt;
            continue;
        }
        if (p.typedBreak == TypedBreak::OnceTaken) NewLine(s);
        if (p.echoTyped) SendNumberLine(s, palette::kFigure, count);
        return count;
    }
}

void SendRule(Session& s, const Rule& rule) { Separator(s, rule.ansi, rule.plain); }

bool ConfirmPlan(Session& s, const Plan& plan) {
    NewLine(s);
    SetColor(s, palette::kRule);
    SendRule(s, plan.rule);
    SendLine(s, palette::kBrightWhite, plan.title);
    if (plan.whiteUnderTitle) SetColor(s, palette::kPlainText);
    if (plan.breakUnderTitle) NewLine(s);
    for (const PlanLine& line : plan.lines) ReportLine(s, line.label, line.count, line.color);
    // Both orders send the same colour and break; only their sequence in the output differs.
    if (plan.ruleColorFirst) {
        SetColor(s, palette::kBrightBlue);
        NewLine(s);
    } else {
        NewLine(s);
        SetColor(s, palette::kBrightBlue);
    }
    SendRule(s, plan.rule);
    NewLine(s);
    SetColor(s, palette::kPlainText);
    // Anything but an N launches the attack.
    return AskYesNo(s, plan.question) != 'N';
}

}  // namespace kv::battle
