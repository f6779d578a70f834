// Running a program body under the one error policy, whatever backend it has.
#include <new>

#include "console/run.h"

namespace console {

namespace {

RunOutcome failed(Console& con, const std::string& message, const std::string& detail = {}) {
    con.showFailure(message);
    con.closeAllFiles(true);
    con.presentFinal();
    return RunOutcome{RunOutcome::Kind::Failure, message, detail, {}, {}};
}

}  // namespace

RunOutcome runGuarded(Console& con, const ProgramBody& body, const ProgramLocator& locate) {
    try {
        body(con);
        con.closeAllFiles();
        con.presentFinal();
        return RunOutcome{RunOutcome::Kind::Ended, {}, {}, {}, {}};
    } catch (const RunFailure& f) {
        return failed(con, f.message, f.detail);
    } catch (const HandOver& h) {
        std::optional<std::filesystem::path> path = locate(h.program);
        if (!path) return failed(con, kFileNotFound);
        con.presentFinal();
        return RunOutcome{RunOutcome::Kind::HandOver, {}, {}, h.program, *path};
    } catch (const std::bad_alloc&) {
        return failed(con, kOutOfMemory);
    }
}


}  // namespace console
