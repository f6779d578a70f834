// The server with the real suite: a student logs in, MENU1 starts conlab, the title, the
// instructions and one concept are played, conlab quits to DESIGN, DESIGN returns to MENU1 and
// the student leaves. Every screen the page rebuilds is the screen the headless mode shows for
// the same answers, and the student's folder ends with the report and the record that the
// headless run leaves; the same when the server restarts in the middle of conlab.
#include <cctype>
#include <sstream>

#include "server_fixture.h"
#include "tests/support/pagemodel.h"

namespace pagetest {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The suite as an installation lays it out: the four programs in one bin folder, where each
// finds the next beside it.
fs::path installSuite(const fs::path& root) {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    for (const auto& [from, name] : {std::pair{MENU1_PATH, "MENU1"},
                                     {FORECAST_PATH, "forecast"},
                                     {CONLAB_PATH, "conlab"},
                                     {DESIGN_PATH, "DESIGN"}})
        fs::copy_file(from, bin / name);
    return bin;
}

// Runs the program headless in cwd, the answers on its input; its transcript.
std::string runHeadless(const fs::path& program, const fs::path& cwd,
                        const std::vector<std::string>& answers) {
    std::string input;
    for (const std::string& a : answers) input += a + "\n";
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]), ::close(devnull);
        if (::chdir(cwd.c_str()) != 0) ::_exit(97);
        ::unsetenv("TERM");
        ::unsetenv("NPSUITE_FRONTEND");
        ::alarm(60);
        ::execl(program.c_str(), program.filename().c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The answers fit the pipe: written first, they all wait before the program reads.
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "short write";
    ::close(in[1]);
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// One screen of a headless transcript: its rows, and whether it is a program's last screen
// (shown at its end) rather than one that waits for an answer.
struct Screen {
    std::vector<std::string> rows;
    bool final = false;
};

std::vector<Screen> headlessScreens(const std::string& transcript) {
    std::vector<Screen> screens;
    for (const std::string& line : lines(transcript)) {
        if (line.rfind("----- ", 0) == 0) {
            screens.push_back({{}, line.rfind("----- final screen", 0) == 0});
        } else if (!screens.empty()) {
            screens.back().rows.push_back(line);
        }
    }
    return screens;
}

// Whether text is the pattern with a digit where the pattern has "#".
bool fitsPattern(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                              : text[i] != pattern[i])
            return false;
    return true;
}

std::string shown(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += "|" + r + "\n";
    return s;
}

class SuiteSessionTest : public ServerTest {
  protected:
    // Applies the session's messages to the page model until the screen shows want (at a wait
    // for a key, or at a program's end line for a last screen), or the time is up.
    bool awaitScreen(PageClient& tab, const Screen& want) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            std::optional<std::string> m = tab.receive(left);
            if (!m) return false;
            if (model_.applyLine(*m)) {
                if (!want.final && model_.cursorShown && model_.rows() == want.rows) return true;
            } else if (m->rfind(R"({"t":"end")", 0) == 0) {
                ends_.push_back(*m);
                if (want.final) return model_.rows() == want.rows;
            } else if (m->rfind(R"({"t":"tone")", 0) == 0) {
                tones_.push_back(*m);
            } else if (m->rfind(R"({"t":"ended")", 0) == 0) {
                ended_ = *m;
                return false;
            }
        }
    }

    // Where a run is cut: at the prompt of which answer, with which part of that answer typed
    // already, and the program the session is in then.
    struct Cut {
        size_t answer;
        std::string typed;
        std::string program;
    };

    // Plays the whole suite with the answers in the student Pat's session, every screen checked
    // against the headless run's; with a cut, the server is stopped by this signal (SIGTERM, or
    // SIGKILL for a crash) and started again at that answer's prompt, after the part of it
    // typed already, and the page resumes the session: it shows the very screen the page showed
    // before (every cell and the cursor), and the rest of the answer goes on from there.
    void playTheSuite(std::optional<Cut> cut, int signal = SIGTERM) {
        const fs::path bin = installSuite(root_);
        firstProgram_ = (bin / "MENU1").string();
        fs::create_directories(root_ / "headless");
        std::ofstream(root_ / "headless" / "NP-DATA", std::ios::binary) << "1\r\n";
        const std::vector<Screen> want =
            headlessScreens(runHeadless(bin / "MENU1", root_ / "headless", kAnswers));
        ASSERT_GT(want.size(), 20u);

        const std::vector<std::string> options = {"--keys-per-second", "1000", "--grace", "60"};
        start(options);
        auto tab = page();
        ASSERT_EQ(tab->connect(), 101);
        tab->send("login Pat");
        const std::optional<std::string> session = tab->receiveWith(R"("t":"session")");
        ASSERT_TRUE(session);
        const std::string token = valueAfter(*session, "\"token\":\"", "0123456789abcdef");
        size_t answered = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_TRUE(awaitScreen(*tab, want[i]))
                << "screen " << i + 1 << " of " << want.size() << ", expected:\n"
                << shown(want[i].rows) << "shown:\n"
                << shown(model_.rows()) << ended_;
            if (want[i].final) continue;
            std::string answer = kAnswers.at(answered);
            if (cut && cut->answer == answered) {
                ASSERT_EQ(answer.substr(0, cut->typed.size()), cut->typed);
                type(*tab, cut->typed);
                answer.erase(0, cut->typed.size());
                // The page's screen once every typed key's echo has come.
                const int column = model_.cursorCol + static_cast<int>(cut->typed.size());
                const auto deadline = std::chrono::steady_clock::now() + kWait;
                while (model_.cursorCol != column && std::chrono::steady_clock::now() < deadline)
                    if (std::optional<std::string> m = tab->receive(kWait)) model_.applyLine(*m);
                ASSERT_EQ(model_.cursorCol, column) << "the typed part's echo";
                const std::vector<std::string> before = model_.rows();
                const int beforeRow = model_.cursorRow, beforeCol = model_.cursorCol;
                stopServer(signal);
                if (signal == SIGTERM) {
                    ASSERT_TRUE(tab->receiveWith(R"({"t":"restarting"})"));
                } else {
                    // conlab, left to this process by the server's death, is gone with it:
                    // killed then, or by its output's end (SIGPIPE), whichever came first.
                    EXPECT_GT(::waitpid(-1, nullptr, 0), 0);
                }
                start(options);
                tab = page();
                ASSERT_EQ(tab->connect(), 101);
                tab->send("resume " + token);
                ASSERT_TRUE(tab->receiveWith(R"("resumed":1,"program":")" + cut->program + R"(")"));
                model_ = {};
                ASSERT_TRUE(awaitScreen(*tab, Screen{before, false}))
                    << "restored screen, expected:\n"
                    << shown(before) << "shown:\n"
                    << shown(model_.rows()) << ended_;
                EXPECT_EQ(model_.cursorRow, beforeRow);
                EXPECT_EQ(model_.cursorCol, beforeCol);
            }
            ASSERT_LT(answered, kAnswers.size()) << "more prompts than answers";
            ++answered;
            type(*tab, answer);
            tab->send("key enter");
        }
        EXPECT_EQ(answered, kAnswers.size());
        EXPECT_EQ(ends_, (std::vector<std::string>{R"({"t":"end","how":"handover","to":"conlab"})",
                                                   R"({"t":"end","how":"handover","to":"DESIGN"})",
                                                   R"({"t":"end","how":"handover","to":"MENU1"})",
                                                   R"({"t":"end","how":"ended"})"}));
        EXPECT_TRUE(tab->receiveWith(R"({"t":"ended","reason":"the suite ended"})"));
        EXPECT_TRUE(tab->awaitClose());
    }

    // The report: a dated header for the student's name, then what the headless run wrote.
    void expectTheHeadlessReport() {
        const fs::path folder = folderOf("Pat");
        const std::vector<std::string> sum = lines(readFile(folder / "NP-SUM"));
        const std::vector<std::string> wantSum = lines(readFile(root_ / "headless" / "NP-SUM"));
        ASSERT_GT(wantSum.size(), 10u);
        ASSERT_EQ(sum.size(), wantSum.size());
        EXPECT_TRUE(fitsPattern(sum[0], "DATE = ##-##-#### TIME = ##:##:## FOR PAT QUINLANDER\r"))
            << sum[0];
        for (size_t i = 1; i < sum.size(); ++i)
            EXPECT_EQ(sum[i], wantSum[i]) << "NP-SUM line " << i + 1;
        for (const std::string& l : sum)
            EXPECT_TRUE(!l.empty() && l.back() == '\r') << "a line without CR LF: " << l;
        EXPECT_EQ(readFile(folder / "NP-DATA"), readFile(root_ / "headless" / "NP-DATA"));
        EXPECT_NE(readFile(folder / "NP-DATA").find(R"(,"PAT QUINLANDER",1)"), std::string::npos);
    }

    // MENU1: the positioning exercise; conlab: the title, the six instruction screens with the
    // review menu opened and left, the name, one concept, its result screen and quitting;
    // DESIGN: back to the menu; MENU1: leave the suite.
    const std::vector<std::string> kAnswers = {
        "2", "",  "",    "", "",  "", "", "", "", "R", "-1", "n", "PAT QUINLANDER",
        "2", "2", "500", "", "Q", "", "4"};
    testsupport::PageModel model_;
    std::vector<std::string> ends_, tones_;
    std::string ended_;
};

TEST_F(SuiteSessionTest, MenuToConlabToDesignAndBackShowsTheHeadlessScreensAndLeavesTheReport) {
    playTheSuite(std::nullopt);
    // The title's note A and the map's, at least.
    ASSERT_GE(tones_.size(), 2u);
    EXPECT_NE(tones_[0].find(R"("hz":1760)"), std::string::npos) << tones_[0];

    expectTheHeadlessReport();
    EXPECT_NE(awaitLog("session end student=\"Pat\" folder=" + folderOf("Pat").filename().string() +
                       " reached=MENU1 reason=\"the suite ended\""),
              "");
}

// Stopped for a restart at the fifteenth answer's prompt, in the middle of conlab (between the
// student's name and the concept's result), the session comes back where it stood: the same
// screen, then the same screens to the end and the same report as a run never stopped.
TEST_F(SuiteSessionTest, ARestartInTheMiddleOfConlabTakesTheRunUpWhereItStood) {
    playTheSuite(Cut{14, "", "conlab"});
    expectTheHeadlessReport();
    EXPECT_FALSE(fs::exists(folderOf("Pat") / ".npsuite-session"));
}

TEST_F(SuiteSessionTest, ACrashOfTheServerInTheMiddleOfConlabLosesNothingOfTheRun) {
    playTheSuite(Cut{14, "", "conlab"}, SIGKILL);
    expectTheHeadlessReport();
}

// The same at each kind of moment of the suite, stopped for a restart or crashed in turn: the
// menu, conlab's title, its review menu, a price half typed, and DESIGN.
class SuiteRestartMomentTest : public SuiteSessionTest,
                               public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(SuiteRestartMomentTest, TheSessionComesBackAtTheSameScreenAndTheRunEndsAsOneNeverStopped) {
    const Cut cuts[] = {{0, "", "MENU1"},
                        {1, "", "conlab"},
                        {10, "-", "conlab"},
                        {15, "50", "conlab"},
                        {18, "", "DESIGN"}};
    const auto [moment, signal] = GetParam();
    playTheSuite(cuts[moment], signal);
    expectTheHeadlessReport();
}

INSTANTIATE_TEST_SUITE_P(Moments, SuiteRestartMomentTest,
                         ::testing::Combine(::testing::Range(0, 5),
                                            ::testing::Values(SIGTERM, SIGKILL)));

}  // namespace
}  // namespace pagetest
