// What a spying viewer costs traced code under load: pgbench (4 clients, 2 threads) runs a
// transaction that updates one row of a small table, whose trigger sends one trace per
// transaction with vantrel.put. Its transactions per second with the program's main window (shown)
// spying on the pipe at the default period, against the same run with nobody reading that pipe
// (put then drops at once), in turns.
// Usage: pgbench [seconds [rounds]]   (default 10 s and 3 rounds)
#include "bench_support.h"
#include "host_server.h"
#include "resource.h"
#include "trace_poller.h"

const char *benchName = "pgbench";

namespace {

const char SETUP[] =
    "CREATE TABLE IF NOT EXISTS vantrel_bench_accounts(id integer PRIMARY KEY, n bigint NOT NULL DEFAULT 0); "
    "INSERT INTO vantrel_bench_accounts(id) SELECT g FROM generate_series(1, 1000) g ON CONFLICT DO NOTHING; "
    "CREATE TABLE IF NOT EXISTS vantrel_bench_target(pipe text NOT NULL); "
    "CREATE OR REPLACE FUNCTION vantrel_bench_trace() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "PERFORM vantrel.put((SELECT pipe FROM vantrel_bench_target LIMIT 1), 'account ' || NEW.id || ' now ' || NEW.n "
    "|| ' ' || repeat('x', 70)); RETURN NEW; END $$; "
    "DROP TRIGGER IF EXISTS vantrel_bench_trace ON vantrel_bench_accounts; "
    "CREATE TRIGGER vantrel_bench_trace AFTER UPDATE ON vantrel_bench_accounts FOR EACH ROW "
    "EXECUTE FUNCTION vantrel_bench_trace()";

// Where pgbench reports to, seen from the host and from Windows.
std::string HostFile(const char *name)
{
    return "/tmp/vantrel-pgbench-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

std::string WindowsPath(const std::string &host)
{
    std::string path = "Z:" + host;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void WriteFile(const std::string &host, const std::string &text)
{
    FILE *file = std::fopen(WindowsPath(host).c_str(), "wb");
    if (!file)
        BenchExit("cannot write the pgbench script");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string ReadFile(const std::string &host)
{
    std::string text;
    FILE *file = std::fopen(WindowsPath(host).c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Starts pgbench on the host without waiting for it (the caller runs the program's message loop
// meanwhile); it writes its report and then a "done" file.
void StartPgbench(int seconds, const std::string &report, const std::string &done)
{
    DeleteFileA(WindowsPath(done).c_str());
    std::string line = "/bin/sh -c \"pgbench -n -c 4 -j 2 -T " + std::to_string(seconds) + " -f " +
                       HostFile("script.sql") + " vantrel >" + report + " 2>&1; touch " + done + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA("/bin/sh", &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        BenchExit("pgbench could not be started");
    // Wine gives a Unix child no real handles: nothing to close (tests/support/host_server.cpp).
}

double TpsOf(const std::string &report)
{
    size_t at = report.find("tps = ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s", report.c_str());
        BenchExit("pgbench gave no figure");
    }
    return std::atof(report.c_str() + at + 6);
}

// One pgbench run, the program's loop running meanwhile; its transactions per second.
double RunPgbench(int seconds, const char *name)
{
    std::string report = HostFile(name), done = HostFile((std::string(name) + ".done").c_str());
    StartPgbench(seconds, report, done);
    std::string donePath = WindowsPath(done);
    if (!PumpUntil([&donePath] { return GetFileAttributesA(donePath.c_str()) != INVALID_FILE_ATTRIBUTES; },
                   (DWORD)(seconds + 60) * 1000))
        BenchExit("pgbench did not end");
    return TpsOf(ReadFile(report));
}

void Target(TestDbSession &admin, const std::string &pipe)
{
    if (!admin.Exec("TRUNCATE vantrel_bench_target") ||
        !admin.Exec("INSERT INTO vantrel_bench_target VALUES (upper(?))", {pipe}))
        BenchExit(admin.LastError().c_str());
}

}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string id = std::to_string(GetCurrentProcessId());
    TestDbSession admin(true);
    if (!admin.Connected() || !admin.Exec(SETUP))
        BenchExit(("setup failed: " + admin.LastError()).c_str());
    WriteFile(HostFile("script.sql"), "\\set id random(1, 1000)\n"
                                      "UPDATE vantrel_bench_accounts SET n = n + 1 WHERE id = :id;\n");

    StartLoggedOn(1);
    int storedPeriod = programState.timerInterval;
    programState.timerInterval = DEFAULT_TIMER_INTERVAL;
    std::string unread = "BENCH_PGB_UNREAD_" + id, watched = "BENCH_PGB_" + id;
    lstrcpynA(programState.pipeName, watched.c_str(), sizeof programState.pipeName);
    std::vector<double> alone, spied;
    int linesShown = 0;
    for (int r = 0; r < rounds; r++) {
        // Nobody reading: put drops once the pipe is full, and never waits.
        RemovePipe(unread.c_str());
        Target(admin, unread);
        alone.push_back(RunPgbench(seconds, "alone"));
        RemovePipe(unread.c_str());

        // The program spying at the default period on the watched pipe.
        RemovePipe(watched.c_str());
        Target(admin, watched);
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        SendMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
        if (programState.spying != 1)
            BenchExit("spying did not start");
        PumpMessages(1000);   // the first poll marks the program as the pipe's reader
        spied.push_back(RunPgbench(seconds, "spied"));
        PumpMessages(1000);
        linesShown = (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0);
        SendMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
        RemovePipe(watched.c_str());
    }
    programState.timerInterval = storedPeriod;
    DestroyWindow(programState.mainWindow);
    admin.Exec("DROP TRIGGER IF EXISTS vantrel_bench_trace ON vantrel_bench_accounts");

    std::printf("pgbench, 4 clients, %d s per run, one trace per transaction from a trigger\n", seconds);
    for (int r = 0; r < rounds; r++)
        std::printf("  round %d: nobody reading %.1f tps, program spying at %u ms %.1f tps, ratio %.3f\n", r + 1,
                    alone[r], DEFAULT_TIMER_INTERVAL, spied[r], alone[r] > 0 ? spied[r] / alone[r] : 0);
    std::sort(alone.begin(), alone.end());
    std::sort(spied.begin(), spied.end());
    double a = alone[alone.size() / 2], s = spied[spied.size() / 2];
    std::printf("  medians: nobody reading %.1f tps, spying %.1f tps, ratio %.3f (goal at least 0.9); lines shown "
                "in the last spied run %d\n",
                a, s, a > 0 ? s / a : 0, linesShown);
    return 0;
}
