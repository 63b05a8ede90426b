/*
 * Runs one door session in a forked child and turns its return or its exception into an exit code
 * and log lines. The parent gets the pid back at once, while the child leaves through _exit and
 * never returns to the caller.
 */
#include "tests/stress/door_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/program/startup.h"
#include "door/runtime/session.h"

namespace kvstress {

pid_t SpawnDoor(const std::string& nodeDir, const kvtest::ChainValues& chain, const BotPlan& plan,
                const std::vector<std::string>& args) {
    ::mkdir(nodeDir.c_str(), 0755);
    kvtest::WriteFileBytes(nodeDir + "/CHAIN.TXT", kvtest::ChainText(chain));
    const pid_t pid = ::fork();
    if (pid != 0) return pid;

    int code = 0;
    // Declared outside the try so that its counters outlive an exception; the session inside is
    // already destroyed when Finish runs.
    Bot bot(plan);
    try {
        kv::Session s(bot);
        s.settings.dropFile = nodeDir + "/CHAIN.TXT";
        code = kv::RunDoor(s, args, {});
    } catch (const kv::CallEnded& e) {
        // The bot hung up (its time was up): the door saved on its way out.
        AppendLog(plan.logPath, "ENDED|" + std::to_string(e.code) + "|" + e.report);
        code = 3;
    } catch (const kv::FatalIoError& e) {
        AppendLog(plan.logPath, "FATAL|" + std::to_string(e.code) + "|" + e.what());
        code = 3;
    } catch (const kv::EndOfRun& e) {
        code = e.code;
    } catch (const kv::NotSavedExit& e) {
        AppendLog(plan.logPath, "NOTSAVED|" + e.what);
        code = kv::kErrNotSaved;
    } catch (...) {
        AppendLog(plan.logPath, "FATAL|0|unexpected exception");
        code = 4;
    }
    bot.Finish(code);
    AppendLog(plan.logPath, "PLAYED|" + std::to_string(bot.turnsPlayed()) + "|" +
                                std::to_string(static_cast<long>(bot.longestAnswerSeconds() * 1000)));
    // Logged last, after Finish has had its chance to add events. The _exit below skips the exit
    // handlers and buffered output inherited from the parent.
    AppendLog(plan.logPath, "END|" + std::to_string(code));
    ::_exit(code);
}

}  // namespace kvstress
