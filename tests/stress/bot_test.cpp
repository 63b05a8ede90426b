// The scripted caller itself: it answers the screens the door draws, and
// hangs up on a prompt it does not know rather than pressing Enter at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/combat/combat.h"
#include "door/combat/covert.h"
#include "door/play/scoreboard_texts.h"
#include "door/runtime/input.h"
#include "door/runtime/session.h"
#include "door/session/enrol_texts.h"
#include "door/session/player.h"
#include "door/session/turn_texts.h"
#include "door/sysop/sysop.h"
#include "tests/stress/bot.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace {

kvstress::BotPlan CovertPlan(const kvtest::ScopedGameDir& game) {
    kvstress::BotPlan plan;
    plan.alias = "Red Boss";
    plan.gangName = "Red Dogs";
    plan.covert = true;
    plan.spyTargets = 1;
    plan.seed = 7;
    plan.logPath = game.path() + "/bot.log";
    plan.deadline = kvstress::NowSeconds() + 60;
    return plan;
}

// Channels that keep what the door showed until it first waited for a key,
// and end the call there.
class UntilFirstKey : public kvtest::FakeChannels {
public:
    std::string shown;
    std::uint8_t ReadRemote() override {
        shown = remoteOut;
        throw kv::FatalIoError{kv::kErrReadPastEnd, "shown"};
    }
};

// What a screen of the door draws up to the first key it waits for.
std::string ScreenUntilKey(const std::function<void(kv::Session&)>& draw) {
    UntilFirstKey io;
    kv::Session s(io);
    s.localMode = false;
    s.config = kvtest::DefaultConfig();
    EXPECT_THROW(draw(s), kv::FatalIoError);
    return io.shown;
}

void Show(kvstress::Bot& bot, const std::string& screen) {
    for (const char c : screen) bot.WriteRemote(static_cast<std::uint8_t>(c));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<std::vector<std::string>> Lines(const std::string& path, const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    for (auto& f : kvstress::ReadLog(path))
        if (f[0] == kind) out.push_back(f);
    return out;
}

TEST(Bot, AnswersTheDoorsPromptsAndHangsUpOnOneItDoesNotKnow) {
    const std::string menu = ScreenUntilKey(kv::CovertMenu);
    ASSERT_TRUE(menu.ends_with("{1-4,<ENTER>} ")) << menu;
    const auto ask = [](std::string_view question) {
        return ScreenUntilKey([question](kv::Session& s) { kv::AskYesNo(s, question); });
    };
    const std::string pressEnter = ScreenUntilKey([](kv::Session& s) { kv::PressEnter(s); });
    const std::string pager = ScreenUntilKey([](kv::Session& s) { kv::AskAbortContinueRestart(s); });
    struct Case {
        std::string screen;
        std::string keys;  // the keys it may answer with; none when it can't know the prompt
    } cases[] = {
        {menu, "1234\r"},
        {Replaced(menu, "{1-4,<ENTER>}", "{1-5,<ENTER>}"), ""},
        {Replaced(menu, "{1-4,<ENTER>}", "(1-4,<ENTER>)"), ""},
        {Replaced(menu, "[Covert Menu] {1-4,<ENTER>} ", "[Covert Menu] {1-4,<ENTER>} ?"), ""},
        {ask(kv::turn::kContinueQuestion), "YN"},
        {ask(kv::turn::kMoreFoodQuestion), "N"},
        {ask(kv::scoreboard::kLeagueQuestion), "YN"},
        {ask("Sell Your Gang? "), ""},
        {Replaced(ask(kv::turn::kContinueQuestion), "[Y/N]", "[Y/N/Q]"), ""},
        {ask(kv::enrol::kGutsQuestion), "Y"},
        {pressEnter, "\r"},
        {Replaced(pressEnter, "To Continue:", "To Go On:"), ""},
        {pager, "C"},
        {Replaced(pager, "]estart :", "]edraw :"), ""},
    };
    for (const Case& c : cases) {
        kvtest::ScopedGameDir game;
        kvstress::Bot bot(CovertPlan(game));
        Show(bot, c.screen);
        if (!c.keys.empty()) {
            const char key = static_cast<char>(bot.ReadRemote());
            EXPECT_NE(c.keys.find(key), std::string::npos) << static_cast<int>(key) << " at " << c.screen;
            EXPECT_EQ(bot.unknownPrompts(), 0);
            EXPECT_TRUE(Lines(game.path() + "/bot.log", "UNKNOWN").empty());
            continue;
        }
        EXPECT_THROW(bot.ReadRemote(), kv::FatalIoError) << c.screen;
        EXPECT_EQ(bot.unknownPrompts(), 1);
        const auto unknown = Lines(game.path() + "/bot.log", "UNKNOWN");
        ASSERT_EQ(unknown.size(), 1u) << c.screen;
        // The screen as the bot saw it, the prompt at its end.
        const std::string prompt = c.screen.substr(c.screen.rfind('\n') + 1);
        EXPECT_TRUE(unknown[0].back().ends_with(prompt)) << unknown[0].back();
    }
}

// The keys the bot gives the covert menu are those of the operations the
// menu lists, each of them chosen, and Enter for none: at the door's own
// menu, and for a menu with one operation more.
TEST(Bot, ChoosesEveryCovertOperationTheMenuLists) {
    const auto offered = [](std::span<const kv::covert::Operation> ops) {
        std::set<char> keys{'\r'};
        for (const kv::covert::Operation& op : ops) keys.insert(op.key);
        return keys;
    };
    const std::string menu = ScreenUntilKey(kv::CovertMenu);
    kvtest::ScopedGameDir game;
    std::set<char> atMenu;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        kvstress::BotPlan plan = CovertPlan(game);
        plan.seed = seed;
        kvstress::Bot bot(plan);
        Show(bot, menu);
        atMenu.insert(static_cast<char>(bot.ReadRemote()));
    }
    EXPECT_EQ(atMenu, offered(kv::covert::Operations()));

    std::vector<kv::covert::Operation> more(kv::covert::Operations().begin(), kv::covert::Operations().end());
    kv::covert::Operation extra = more.back();
    extra.key = static_cast<char>(more.back().key + 1);
    more.push_back(extra);
    std::set<char> chosen;
    std::uint32_t draw = 0;
    for (int i = 0; i < 100; ++i)
        chosen.insert(kvstress::CovertMenuChoice(more, [&](std::uint32_t n) { return draw++ % n; }).at(0));
    EXPECT_EQ(chosen, offered(more));
}

// The bot at the door's own enrolment: the name it proposes first is taken,
// so it is asked again, and the gang it notes is the one the door wrote.
TEST(Bot, EnrolsThroughTheDoorsDialogue) {
    kvtest::ScopedGameDir game;
    kvtest::WriteGangFile({kvtest::NewGang("Crew Boss", "Someone Else")});
    kvstress::BotPlan plan = CovertPlan(game);
    plan.gangName.clear();
    kvstress::Bot bot(plan);
    kv::Session s(bot);
    s.localMode = false;
    s.config = kvtest::DefaultConfig();
    s.drop.callerName = plan.alias;
    kv::FindOrEnrolGang(s);

    EXPECT_EQ(bot.unknownPrompts(), 0);
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 2u);
    EXPECT_EQ(gangs[1].gangName, "Crew Bossx");
    EXPECT_EQ(gangs[1].leaderName, plan.alias);
    const auto enrolled = Lines(plan.logPath, "ENROL");
    ASSERT_EQ(enrolled.size(), 1u);
    EXPECT_EQ(enrolled[0], (std::vector<std::string>{"ENROL", "Crew Bossx", plan.alias}));
}

// The bot as the sysop at the door's own editors: the field of the gang it
// was sent for, then three settings, each noted as the door wrote it.
TEST(Bot, EditsAGangAndThreeSettingsAtTheDoorsEditors) {
    kvtest::ScopedGameDir game;
    kvtest::WriteGangFile({kvtest::NewGang("Wolf", "Wolf Boss"), kvtest::NewGang("Red Dogs", "Red Boss"),
                           kvtest::NewGang("Blue", "Blue Boss")});
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.specialWeaponsAllowed = 1;
    config.protectionTurns = 9;
    kvtest::WriteConfigFile(config);
    kvstress::BotPlan plan = CovertPlan(game);
    plan.sysopEditor = true;
    plan.editSlot = 2;
    plan.editKey = 'F';
    plan.editValue = 37;
    plan.bankName = "Bank of Nowhere";
    plan.weaponsAnswer = 2;
    plan.protectionTurns = 4;
    kvstress::Bot bot(plan);
    kv::Session s(bot);
    s.localMode = false;
    s.config = config;
    EXPECT_THROW(kv::GameEditor(s), kv::EndOfRun);

    EXPECT_EQ(bot.unknownPrompts(), 0);
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    EXPECT_EQ(gangs[0].casinos, kvtest::NewGang("Wolf", "Wolf Boss").casinos);
    EXPECT_EQ(gangs[1].casinos, 37);
    const kv::ConfigRecord stored = kvtest::ReadConfigFile();
    EXPECT_EQ(stored.bankName, plan.bankName);
    EXPECT_EQ(stored.specialWeaponsAllowed, 0);
    EXPECT_EQ(stored.protectionTurns, 4);
    EXPECT_EQ(Lines(plan.logPath, "EDITGANG"), (std::vector<std::vector<std::string>>{{"EDITGANG", "2", "F", "37"}}));
    EXPECT_EQ(Lines(plan.logPath, "EDITCONFIG"),
              (std::vector<std::vector<std::string>>{{"EDITCONFIG", "bankName", plan.bankName},
                                                     {"EDITCONFIG", "specialWeaponsAllowed", "0"},
                                                     {"EDITCONFIG", "protectionTurns", "4"}}));
}

// The bot at the door's own covert menu, again and again: every question
// of every operation is one it knows, and the spies it notes as hired and
// used are the ones the gang gained and lost.
TEST(Bot, PlaysEveryCovertOperationAndAccountsForTheSpies) {
    kvtest::ScopedGameDir game;
    kv::GangRecord rival = kvtest::NewGang("Wolf", "Wolf Boss");
    rival.grunts = 5000;
    rival.henchmen = 400;
    kv::GangRecord mine = kvtest::NewGang("Red Dogs", "Red Boss");
    mine.spies = 500;
    mine.cash = 200000;
    kvtest::WriteGangFile({rival, mine});
    const kvstress::BotPlan plan = CovertPlan(game);
    kvstress::Bot bot(plan);
    kv::Session s(bot);
    s.localMode = false;
    s.config = kvtest::DefaultConfig();
    s.currentGang = kvtest::ReadGangFile()[1];
    // The dice follow the clock: the menu comes again, a moment apart, until
    // a spy came back and one was caught or a bribe refused.
    bool spyUsed = false;
    int runs = 0;
    const double until = kvstress::NowSeconds() + 10;
    while ((runs < 60 || !spyUsed || !kvtest::FileExists("MAIL.KOR")) && kvstress::NowSeconds() < until) {
        s.currentGang.cash = 200000;  // a bribe of all of it leaves none to hire with
        const std::int32_t before = s.currentGang.spies;
        kv::CovertMenu(s);
        spyUsed = spyUsed || s.currentGang.spies < before;
        ++runs;
        ::usleep(3000);
    }
    bot.Finish(0);

    EXPECT_EQ(bot.unknownPrompts(), 0);
    long hired = 0;
    long used = 0;
    for (const auto& f : Lines(plan.logPath, "SPYHIRE")) hired += std::atol(f[2].c_str());
    for (const auto& f : Lines(plan.logPath, "SPYUSE")) used += std::atol(f[2].c_str());
    EXPECT_GT(hired, 0);
    EXPECT_GT(used, 0);
    EXPECT_EQ(s.currentGang.spies, 500 + hired - used);
    EXPECT_FALSE(Lines(plan.logPath, "REPORT").empty()) << "no spy was caught, no bribe refused";
}

// The bot at the door's attack phase: it knows the menu, the target, the
// counts and the plan, and sees attacks through to the end.
TEST(Bot, PlaysTheAttacksItChoosesToTheEnd) {
    kvtest::ScopedGameDir game;
    kv::GangRecord rival = kvtest::NewGang("Wolf", "Wolf Boss");
    rival.grunts = 300;
    rival.henchmen = 40;
    rival.protection = 0;
    kv::GangRecord mine = kvtest::NewGang("Red Dogs", "Red Boss");
    mine.grunts = 3000;
    mine.henchmen = 300;
    mine.hitMen = 50;
    mine.protection = 0;
    kvtest::WriteGangFile({rival, mine});
    kvstress::BotPlan plan = CovertPlan(game);
    plan.covert = false;
    kvstress::Bot bot(plan);
    kv::Session s(bot);
    s.localMode = false;
    s.config = kvtest::DefaultConfig();
    s.currentGang = kvtest::ReadGangFile()[1];
    int fought = 0;
    for (int i = 0; i < 30; ++i) {
        const kv::GangRecord before = s.currentGang;
        kv::AttackPhase(s);
        if (s.currentGang != before) ++fought;
        s.currentGang.grunts = 3000;
        s.currentGang.henchmen = 300;
        s.currentGang.hitMen = 50;
        ::usleep(3000);
    }
    EXPECT_EQ(bot.unknownPrompts(), 0);
    EXPECT_GT(fought, 0) << "no attack went through";
}

}  // namespace
