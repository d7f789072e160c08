// What tracing costs the traced code. First a put with nobody reading the pipe (the pipe has no
// room left for a pipe without reader, so put drops and counts) against a put that finds room on a
// pipe someone reads, taking turns. Then a loop of traces in one statement while the program's
// main window spies at the default period: the sender's total time, beside one poll period plus
// twice the time a bare loop of SELECT vantrel.get(?) executes needs for as many messages.
// Usage: sender [puts [loop-messages [rounds]]]   (default 1000, 1000 and 3)
#include "bench_support.h"
#include "resource.h"
#include "trace_poller.h"

const char *benchName = "sender";

namespace {

struct LoopJob {
    std::string pipe;
    int messages = 0;
    double seconds = 0;
    char sent[32] = "";
};

// One statement of put calls, as traced code with a loop would run it.
DWORD WINAPI LoopThread(LPVOID parameter)
{
    LoopJob *job = (LoopJob *)parameter;
    WaitForReader(job->pipe.c_str(), 30);
    OdbcStatement loop = Prepare("SELECT count(*) FILTER (WHERE vantrel.put(?, rpad(lpad(n::text, 8, '0') || ' ', 100, "
                                 "'abcdefghij'))) FROM generate_series(1, ?::int) AS n");
    char pipe[MESSAGE_BUFFER_SIZE], count[16];
    SQLLEN pipeLength = SQL_NTS, countLength = SQL_NTS, sentLength = 0;
    lstrcpynA(pipe, job->pipe.c_str(), sizeof pipe);
    std::snprintf(count, sizeof count, "%d", job->messages);
    SQLBindParameter(loop.statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2000, 0, pipe, 0, &pipeLength);
    SQLBindParameter(loop.statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, count, 0, &countLength);
    SQLBindCol(loop.statement, 1, SQL_C_CHAR, job->sent, sizeof job->sent, &sentLength);
    double start = Seconds();
    if (!SQL_SUCCEEDED(SQLExecute(loop.statement)) || !SQL_SUCCEEDED(SQLFetch(loop.statement)))
        OdbcFail("the loop of puts", SQL_HANDLE_STMT, loop.statement);
    job->seconds = Seconds() - start;
    Release(loop);
    return 0;
}

}

int main(int argc, char **argv)
{
    int puts = argc > 1 ? std::atoi(argv[1]) : 1000;
    int loopMessages = argc > 2 ? std::atoi(argv[2]) : 1000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    std::string id = std::to_string(GetCurrentProcessId());

    // put with nobody reading against put that finds room, in turns.
    std::string unread = "BENCH_UNREAD_" + id, read = "BENCH_READ_" + id;
    RemovePipe(unread.c_str());
    RemovePipe(read.c_str());
    Sender toUnread, toRead;
    StartSender(toUnread, unread.c_str());
    StartSender(toRead, read.c_str());
    BareReader reader;
    StartBareReader(reader, read.c_str());
    BareStep(reader);   // marks the reader
    int filled = 0;
    while (SendMessageNumber(toUnread, filled) && filled < 1000)
        filled++;
    Totals dropping, sending;
    int dropped = 0, sent = 0;
    for (int i = 0; i < puts; i++) {
        double t0 = Seconds();
        int wentUnread = SendMessageNumber(toUnread, i);
        double t1 = Seconds();
        int wentRead = SendMessageNumber(toRead, i);
        double t2 = Seconds();
        BareStep(reader);   // untimed: room again for the next turn
        dropping.microseconds.push_back((t1 - t0) * 1e6);
        sending.microseconds.push_back((t2 - t1) * 1e6);
        dropped += !wentUnread;
        sent += wentRead;
    }
    Release(toUnread.put);
    Release(toRead.put);
    // Leave the pool as it was for the rest of the run.
    RemovePipe(unread.c_str());

    // The bare loop's cost per message: executes that each find a message waiting.
    Totals bareGet;
    Sender filler;
    StartSender(filler, read.c_str());
    while ((int)bareGet.microseconds.size() < loopMessages) {
        for (int i = 0; i < 40; i++)
            SendMessageNumber(filler, i);
        for (int i = 0; i < 40; i++) {
            double t0 = Seconds();
            int got = BareStep(reader);
            double t1 = Seconds();
            if (got)
                bareGet.microseconds.push_back((t1 - t0) * 1e6);
        }
    }
    Release(filler.put);
    Release(reader.get);
    double bareSeconds = bareGet.Mean() * loopMessages / 1e6;

    // The loop while the program spies at the default period, its window shown.
    StartLoggedOn(1);
    int storedPeriod = programState.timerInterval;
    programState.timerInterval = DEFAULT_TIMER_INTERVAL;
    std::vector<double> loopSeconds;
    std::vector<std::string> loopSent;
    for (int r = 0; r < rounds; r++) {
        std::string pipe = "BENCH_LOOP_" + id + "_" + std::to_string(r);
        RemovePipe(pipe.c_str());
        lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        SendMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
        LoopJob job;
        job.pipe = pipe;
        job.messages = loopMessages;
        HANDLE thread = CreateThread(nullptr, 0, LoopThread, &job, 0, nullptr);
        // The program's own message loop runs until the loop of puts has ended.
        if (!PumpUntil([thread] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 300000))
            BenchExit("the loop of puts did not end within 5 minutes");
        CloseHandle(thread);
        // Let the last lines arrive, then stop.
        double settle = Seconds();
        while ((int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0) < loopMessages && Seconds() - settle < 5) {
            PumpMessages(0);
            Sleep(1);
        }
        if ((int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0) != loopMessages)
            BenchExit("not every message of the loop reached the list");
        SendMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
        loopSeconds.push_back(job.seconds);
        loopSent.push_back(job.sent);
    }
    programState.timerInterval = storedPeriod;
    DestroyWindow(programState.mainWindow);

    std::printf("cost of put to the traced code: %d puts each way, in turns; median (mean)\n", puts);
    std::printf("  nobody reading, no room (not sent %d of %d): %8.1f us (%8.1f)\n", dropped, puts, dropping.Median(),
                dropping.Mean());
    std::printf("  a reader, room (sent %d of %d):            %8.1f us (%8.1f)   ratio %.2f\n", sent, puts,
                sending.Median(), sending.Mean(), sending.Median() > 0 ? dropping.Median() / sending.Median() : 0);
    std::printf("a loop of %d puts in one statement while the program spies at %u ms (shown window)\n", loopMessages,
                DEFAULT_TIMER_INTERVAL);
    std::sort(loopSeconds.begin(), loopSeconds.end());
    for (size_t r = 0; r < loopSeconds.size(); r++)
        std::printf("  round: %.3f s, put sent %s\n", loopSeconds[r], loopSent[r].c_str());
    double goal = DEFAULT_TIMER_INTERVAL / 1000.0 + 2 * bareSeconds;
    double median = loopSeconds.empty() ? 0 : loopSeconds[loopSeconds.size() / 2];
    std::printf("  bare SELECT vantrel.get(?) with a message waiting: %.1f us per execute, %.3f s for %d\n",
                bareGet.Mean(), bareSeconds, loopMessages);
    std::printf("  median %.3f s; goal at most %.3f s (one period plus twice the bare loop), ratio %.2f\n", median,
                goal, goal > 0 ? median / goal : 0);
    return 0;
}
