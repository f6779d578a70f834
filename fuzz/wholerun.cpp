// Driving a whole run from fuzz bytes.
#include "wholerun.h"

#include "finding.h"
#include "scratch.h"
#include "tests/support/scripted.h"

namespace fuzz {

void typeBytes(console::TestBackend& tb, std::string_view bytes) {
    using console::Key;
    using console::KeyCode;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        switch (b) {
            case '\n':
                tb.key(Key{KeyCode::Enter});
                break;
            case '\t':
                tb.key(Key{KeyCode::Tab});
                break;
            case 0x08:
                tb.key(Key{KeyCode::Backspace});
                break;
            case 0x7f:
                tb.key(Key{KeyCode::Delete});
                break;
            case 0x1b:
                tb.key(Key{KeyCode::Escape});
                break;
            case 0x02:
                tb.key(Key{KeyCode::Left});
                break;
            case 0x06:
                tb.key(Key{KeyCode::Right});
                break;
            case 0x05:
                tb.key(Key{KeyCode::EraseToEnd});
                break;
            case 0x0e:
                tb.key(Key{KeyCode::End});
                break;
            case 0x0f:
                tb.key(Key{KeyCode::Insert});
                break;
            default:
                if (b < 32)
                    tb.key(Key{KeyCode::Other});
                else
                    tb.key(console::charKey(b));
        }
    }
}

WholeRun runWhole(const console::ProgramBody& body, const char* name, const char* next,
                  std::string_view displayType, int second, std::string_view typed) {
    const std::filesystem::path& dir = scratchDir();
    writeFile(dir / "NP-DATA", displayType);
    std::error_code ec;
    std::filesystem::remove(dir / "NP-SUM", ec);
    testsupport::ScriptedRun scripted;
    scripted.atSecond(second);
    typeBytes(scripted.tb, typed);
    WholeRun run;
    run.outcome = scripted.run(body, name, dir, testsupport::findsIn("/suite"));
    run.prompts = scripted.promptCount();
    using Kind = console::RunOutcome::Kind;
    if (run.outcome.kind == Kind::Failure) {
        require(
            run.outcome.message == console::kBreak, "the run failed",
            "\"" + run.outcome.message + "\" after " + std::to_string(run.prompts) + " prompts");
        require(scripted.typingUsedUp(), "*Break* before the typing ran out");
    } else {
        require(run.outcome.kind == Kind::HandOver, "the run ended without a hand-over");
        require(run.outcome.program == next, "handed over to the wrong program",
                run.outcome.program);
    }
    require(scripted.tb.clock < 1e7, "the virtual clock ran away");
    return run;
}

}  // namespace fuzz
