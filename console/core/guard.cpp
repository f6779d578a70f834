// Running a program body under the one error policy, whatever backend it has.
#include "console/guard.h"

#include <new>

namespace console {

namespace {

RunOutcome failed(Console& con, const std::string& message, const std::string& detail = {}) {
    showFailure(con, message);
    RunnerAccess::closeAllFiles(con, true);
    RunnerAccess::presentFinal(con);
    return RunOutcome{RunOutcome::Kind::Failure, message, detail, {}, {}};
}

}  // namespace

void showFailure(Console& con, const std::string& message) {
    if (con.screen().col != 1) con.printText("", true);
    con.printText(message + " in " + con.programName(), true);
}

RunOutcome runGuarded(Console& con, const ProgramBody& body, const ProgramLocator& locate) {
    try {
        body(con);
        RunnerAccess::closeAllFiles(con);
        RunnerAccess::presentFinal(con);
        return RunOutcome{RunOutcome::Kind::Ended, {}, {}, {}, {}};
    } catch (const RunFailure& f) {
        return failed(con, f.message, f.detail);
    } catch (const HandOver& h) {
        std::optional<std::filesystem::path> path = locate(h.program);
        if (!path) return failed(con, kFileNotFound);
        RunnerAccess::presentFinal(con);
        return RunOutcome{RunOutcome::Kind::HandOver, {}, {}, h.program, *path};
    } catch (const std::bad_alloc&) {
        return failed(con, kOutOfMemory);
    }
}

}  // namespace console
