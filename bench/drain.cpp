// How fast a burst drains at the default poll period: the program's own main window, logon,
// Spying command, timer, poll requests and their batches move a burst of messages from the pipe
// into the trace list,
// beside a bare loop of prepared SELECT vantrel.get(?) executes that drains the same burst in the
// same run. A pipe holds only about 50 such messages, so a sender thread on its own connection
// sends the whole burst in turn and waits in vantrel.put while the pipe is full (put waits only
// once the reader has started, so the sender starts then).
// Also: the time the window's thread spends on each batch and each tick, and whether it answers
// another thread's SendMessageTimeout(WM_NULL, 100 ms) all the while.
// Both sides meet the sender alike: the pipe full and the sender waiting for room when reading
// starts (the program's first tick comes a period after Spying), and the first 60 ms of lines
// (the program's first batch) left out of the rate. A single drain of 10,000 lasts about a
// second, and on two shared cores one such second of the bare loop can run at twice or half the
// rate of the next (docs/PERFORMANCE.md); so each run takes turns, bare loop and program, several
// times, and sets the program's messages per second over all its drains beside the bare loop's
// over all of its. The same runs with the bare loop in the program's place show what the method
// itself varies.
// Usage: drain [messages [period [shown|hidden [runs [turns]]]]]   (default 10000, 500 ms, shown,
//        5 runs of 5 turns; "hidden" leaves the main window unshown, to see what drawing costs)
#include "bench_support.h"
#include "box_answerer.h"
#include "host_server.h"
#include "resource.h"
#include "trace_poller.h"

const char *benchName = "drain";

namespace {

struct SenderJob {
    std::string pipe;
    int messages = 0;
    volatile LONG sent = 0;
    volatile LONG dropped = 0;
};

DWORD WINAPI SenderThread(LPVOID parameter)
{
    SenderJob *job = (SenderJob *)parameter;
    WaitForReader(job->pipe.c_str(), 30);
    Sender sender;
    StartSender(sender, job->pipe.c_str());
    for (int n = 0; n < job->messages; n++) {
        if (SendMessageNumber(sender, n))
            InterlockedIncrement(&job->sent);
        else
            InterlockedIncrement(&job->dropped);
    }
    Release(sender.put);
    return 0;
}

HANDLE StartSenderThread(SenderJob &job)
{
    return CreateThread(nullptr, 0, SenderThread, &job, 0, nullptr);
}

// What one drain counted: the messages after its first 60 ms and the seconds they took.
struct Drained {
    int messages = 0;
    double seconds = 0;
};

// How long the first batch of a request reads at most.
const double FIRST_BATCH_SECONDS = DB_RUNS_MAX_MILLISECONDS / 1000.0;

// The floor: a bare loop that executes SELECT vantrel.get(?) again and again while the same kind
// of burst goes through the same kind of pipe. As for the program, the sender has filled the
// pipe and waits for room when the loop starts reading, and what the loop receives in its
// first 60 ms counts as the program's first batch does: left out, the rate running from its end.
Drained BareDrain(int messages)
{
    std::string pipe = "BENCH_BARE_" + std::to_string(GetCurrentProcessId());
    RemovePipe(pipe.c_str());
    BareReader reader;
    StartBareReader(reader, pipe.c_str());
    BareStep(reader);   // the first call marks the reader
    SenderJob job;
    job.pipe = pipe;
    job.messages = messages;
    HANDLE sender = StartSenderThread(job);
    // Until the sender has found the pipe full (its count stops), and a little longer.
    LONG seen = -1;
    double deadline = Seconds() + 30;
    while (Seconds() < deadline && (seen == 0 || InterlockedCompareExchange(&job.sent, 0, 0) != seen)) {
        seen = InterlockedCompareExchange(&job.sent, 0, 0);
        Sleep(20);
    }
    Sleep(50);
    double start = Seconds(), first = 0, last = 0;
    int received = 0, counted = 0;
    deadline = start + 60 + messages / 100.0;
    while (received < messages && Seconds() < deadline) {
        if (BareStep(reader)) {
            received++;
            last = Seconds();
            if (first == 0 && last - start >= FIRST_BATCH_SECONDS)
                first = last;
            else if (first != 0)
                counted++;
        }
    }
    WaitForSingleObject(sender, 30000);
    CloseHandle(sender);
    Release(reader.get);
    Drained drained;
    if (received == messages && first != 0 && last > first) {
        drained.messages = counted;
        drained.seconds = last - first;
    }
    return drained;
}

int ListCount(void)
{
    return (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0);
}

// Every line holds the message it should, in the order sent: none lost, none twice.
int LinesInOrder(int messages)
{
    char expected[MESSAGE_BUFFER_SIZE], line[MESSAGE_BUFFER_SIZE];
    for (int n = 0; n < messages; n++) {
        FormatBenchMessage(expected, sizeof expected, n);
        if ((int)SendMessageA(programState.listBox, LB_GETTEXT, n, (LPARAM)line) < 0 || lstrcmpA(line, expected) != 0)
            return 0;
    }
    return 1;
}

// Sends WM_NULL to the main window from another thread every 10 ms with a 100 ms limit, as a
// watchdog of the system would, noting the longest answer and any that did not come.
struct WindowProbe {
    HWND window = nullptr;
    volatile LONG stop = 0;
    double longest = 0;
    int answered = 0;
    int unanswered = 0;
    HANDLE thread = nullptr;

    static DWORD WINAPI Run(LPVOID self)
    {
        WindowProbe &probe = *(WindowProbe *)self;
        while (InterlockedCompareExchange(&probe.stop, 0, 0) == 0) {
            DWORD_PTR result = 0;
            double start = Seconds();
            if (SendMessageTimeoutA(probe.window, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result) == 0)
                probe.unanswered++;
            else
                probe.answered++;
            double took = (Seconds() - start) * 1000;
            probe.longest = took > probe.longest ? took : probe.longest;
            Sleep(10);
        }
        return 0;
    }
    void Start(HWND target)
    {
        window = target;
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    void Finish(void)
    {
        InterlockedExchange(&stop, 1);
        // Answer sent messages until the probe has stopped: a probe already waiting on this
        // thread would otherwise run into its limit and be counted as the window's.
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(thread);
    }
};

// Waits, running the loop, until no poll request is out.
void PumpUntilNoRequest(void)
{
    PumpUntil([] { return !DbRunsAreOut(&programState.logonArea); }, 30000);
}

// One drain of the program: the burst sent in turn while the program spies at the period.
struct ProgramDrain {
    double rate = 0;                    // messages per second, first batch's lines left out
    int counted = 0;                    // lines after the first batch
    double seconds = 0;
    int shown = 0, inOrder = 0, dropped = 0;
    int ticks = 0, batches = 0, emptyBatches = 0;
    Totals batchCost, tickCost;
    WindowProbe probe;
};

void DrainOnce(ProgramDrain &run, int messages, const std::string &pipe)
{
    SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
    RemovePipe(pipe.c_str());
    lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
    SenderJob job;
    job.pipe = pipe;
    job.messages = messages;
    HANDLE sender = StartSenderThread(job);

    PostMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
    run.probe.Start(programState.mainWindow);
    double firstLine = 0, lastLine = 0;
    int firstBatchLines = 0;
    double deadline = Seconds() + 60 + messages / 10.0;
    MSG message;
    while (ListCount() < messages && Seconds() < deadline && GetMessageA(&message, nullptr, 0, 0) > 0) {
        int before = ListCount();
        double dispatchStart = Seconds();
        DispatchMessageA(&message);
        double now = Seconds();
        if (message.hwnd != programState.mainWindow)
            continue;
        if (message.message == WM_TIMER && message.wParam == TRACE_TIMER_ID) {
            run.ticks++;
            run.tickCost.microseconds.push_back((now - dispatchStart) * 1e6);
            continue;
        }
        if (message.message != WM_TRACE_BATCH)
            continue;
        run.batches++;
        int after = ListCount();
        if (after == before) {
            run.emptyBatches++;
            continue;
        }
        // The window's thread's whole time on a batch that brought lines: appending, spooling,
        // the caret and one redraw (the rest is already being fetched meanwhile).
        run.batchCost.microseconds.push_back((now - dispatchStart) * 1e6);
        if (before == 0) {
            firstLine = now;
            firstBatchLines = after;
        }
        lastLine = now;
        if (programState.spying != 1)
            BenchExit("spying stopped during the drain");
    }
    run.probe.Finish();
    run.shown = ListCount();
    run.inOrder = run.shown == messages && LinesInOrder(messages);
    programState.spying = SetSpying(0);
    WaitForSingleObject(sender, 30000);
    CloseHandle(sender);
    run.dropped = (int)job.dropped;
    run.seconds = lastLine - firstLine;
    run.counted = run.shown - firstBatchLines;
    // From the end of the first batch that brought lines to the end of the last, without the first batch's lines.
    run.rate = lastLine > firstLine ? (run.shown - firstBatchLines) / (lastLine - firstLine) : 0;
    RemovePipe(pipe.c_str());
}

// Resumes a paused server process after a while from a thread of its own, whatever the window's
// thread is doing: a benchmark stuck with the server paused would hold every later run.
struct ResumeLater {
    int pid;
    DWORD milliseconds;
    static DWORD WINAPI Run(LPVOID self)
    {
        ResumeLater *resume = (ResumeLater *)self;
        Sleep(resume->milliseconds);
        SignalHostProcess(resume->pid, "CONT");
        return 0;
    }
};

// Sends CONT until the process is no longer stopped (a host command can fail on a loaded machine).
int ResumeHostProcess(int pid)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        SignalHostProcess(pid, "CONT");
        std::string state;
        if (RunHostCommand("awk '{print $3}' /proc/" + std::to_string(pid) + "/stat 2>/dev/null || echo gone", 10000,
                           &state) &&
            state.rfind("T", 0) != 0)
            return 1;
        Sleep(200);
    }
    return 0;
}

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}

int main(int argc, char **argv)
{
    int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    UINT period = argc > 2 ? (UINT)std::atoi(argv[2]) : DEFAULT_TIMER_INTERVAL;
    // "hidden" leaves the main window unshown: the same ticks without drawing, to see what drawing costs.
    int shownWindow = !(argc > 3 && lstrcmpA(argv[3], "hidden") == 0);
    int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    runs = runs < 1 ? 1 : runs;
    int turns = argc > 5 ? std::atoi(argv[5]) : 5;
    turns = turns < 1 ? 1 : turns;
    StartLoggedOn(shownWindow);

    int storedPeriod = programState.timerInterval;
    programState.timerInterval = period;
    std::string pipe = "BENCH_DRAIN_" + std::to_string(GetCurrentProcessId());
    // Each run takes turns: the bare loop, the program, the bare loop, ... the bare loop (turns
    // drains of the program, one more of the bare loop, so that each program drain has one
    // before and one after); the program's messages per second over all its drains against the
    // bare loop's over all of its. Then the same runs with the bare loop in the program's place.
    std::vector<ProgramDrain> drains(runs * turns);
    std::vector<double> programRates(runs), bareRates(runs), ratios(runs), selfRatios(runs);
    std::vector<double> bareLow(runs), bareHigh(runs);
    std::vector<std::string> drainRates(runs * 2);    // each drain's messages per second, in turn
    int allInOrder = 1, bareFailed = 0;
    for (int r = 0; r < runs * 2; r++) {
        int self = r >= runs;
        Drained program, bare;
        double low = 0, high = 0;
        for (int t = 0; t <= turns; t++) {
            Drained b = BareDrain(messages);
            bareFailed |= b.seconds == 0;
            double rate = b.seconds > 0 ? b.messages / b.seconds : 0;
            low = t == 0 || rate < low ? rate : low;
            high = rate > high ? rate : high;
            bare.messages += b.messages;
            bare.seconds += b.seconds;
            drainRates[r] += (t ? " " : "") + std::to_string((int)rate);
            if (t == turns)
                break;
            if (self) {
                Drained p = BareDrain(messages);
                bareFailed |= p.seconds == 0;
                program.messages += p.messages;
                program.seconds += p.seconds;
                drainRates[r] += " [" + std::to_string(p.seconds > 0 ? (int)(p.messages / p.seconds) : 0) + "]";
                continue;
            }
            ProgramDrain &d = drains[r * turns + t];
            DrainOnce(d, messages, pipe);
            allInOrder &= d.inOrder;
            program.messages += d.counted;
            program.seconds += d.seconds;
            drainRates[r] += " [" + std::to_string(d.seconds > 0 ? (int)(d.counted / d.seconds) : 0) + "]";
        }
        double programRate = program.seconds > 0 ? program.messages / program.seconds : 0;
        double bareRate = bare.seconds > 0 ? bare.messages / bare.seconds : 0;
        double ratio = bareRate > 0 ? programRate / bareRate : 0;
        if (self) {
            selfRatios[r - runs] = ratio;
            continue;
        }
        programRates[r] = programRate;
        bareRates[r] = bareRate;
        bareLow[r] = low;
        bareHigh[r] = high;
        ratios[r] = ratio;
    }
    if (bareFailed)
        BenchExit("a bare drain did not receive every message");

    // One batch on its own: 40 messages already waiting (the sender is done). The window's
    // thread's time (the tick's request, then taking the batch in with one redraw), and the time
    // from the tick to the lines shown, beside a bare loop draining as many plus one redraw alone.
    const int batch = 40, rounds = 20;
    Totals batchWindow, batchShown, batchBare, drawAfter;
    {
        BareReader reader;
        StartBareReader(reader, pipe.c_str());
        Sender filler;
        StartSender(filler, pipe.c_str());
        programState.spying = SetSpying(1);
        for (int r = 0; r < rounds; r++) {
            // A tick taken by the pumps below may have sent a request: its answer is taken in first,
            // so that the poll below is the one measured (and its notice is not thrown away).
            PumpUntilNoRequest();
            for (int i = 0; i < batch; i++)
                SendMessageNumber(filler, messages + i);
            int before = ListCount();
            // Notices of answers already taken in are thrown away first.
            MSG notice;
            while (PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE)) {
            }
            double t0 = Seconds();
            if (PollTrace() != 1 || !DbRunsAreOut(&programState.logonArea))
                BenchExit("the poll of one batch was not sent");
            double t1 = Seconds();
            while (!PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE)) {
                if (Seconds() - t0 > 30)
                    BenchExit("the poll of one batch was not answered within 30 s");
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
            }
            double t2 = Seconds();
            TakeTraceBatch();
            double t3 = Seconds();
            batchWindow.microseconds.push_back((t1 - t0 + t3 - t2) * 1e6);
            batchShown.microseconds.push_back((t3 - t0) * 1e6);
            batchWindow.received += ListCount() - before;
            // A loaded machine can end a batch on its time limit; the rest comes with the next.
            PumpUntilNoRequest();
            while (ListCount() - before < batch) {
                PollTrace();
                PumpUntilNoRequest();
            }
            for (int i = 0; i < batch; i++)
                SendMessageNumber(filler, messages + i);
            double t4 = Seconds();
            while (BareStep(reader)) {
            }
            batchBare.microseconds.push_back((Seconds() - t4) * 1e6);
            PumpMessages(0);
            // One list redraw, caret move and status-strip paint alone.
            double t5 = Seconds();
            SendMessageA(programState.listBox, WM_SETREDRAW, FALSE, 0);
            SendMessageA(programState.listBox, WM_SETREDRAW, TRUE, 0);
            InvalidateRect(programState.listBox, nullptr, TRUE);
            SendMessageA(programState.listBox, LB_SETCARETINDEX, (WPARAM)(ListCount() - 1), MAKELPARAM(FALSE, 0));
            InvalidateRect(programState.mainWindow, nullptr, FALSE);
            UpdateWindow(programState.mainWindow);
            UpdateWindow(programState.listBox);
            drawAfter.microseconds.push_back((Seconds() - t5) * 1e6);
        }
        programState.spying = SetSpying(0);
        Release(filler.put);
        Release(reader.get);
    }
    // The window during a silent server: the program's server process paused while spying; the
    // poll out waits on it until the deadline gives it up.
    WindowProbe silentProbe;
    int silentPaused = 0;
    {
        TestDbSession admin(true);
        // The deadline's "Oracle Error" box, answered as a user would.
        BoxAnswerer answerer;
        answerer.Answer(IDOK);
        programState.spying = SetSpying(1);
        PumpMessages(1200);
        std::string pid = admin.SelectText("SELECT pid::text FROM pg_stat_activity WHERE usename = ? AND query LIKE "
                                           "'%vantrel.get%' AND pid <> pg_backend_pid() ORDER BY backend_start DESC "
                                           "LIMIT 1",
                                           {TestEnv("VANTREL_DB_USER")});
        int backend = std::atoi(pid.c_str());
        ResumeLater resume = {backend, 20000};
        HANDLE resumer = nullptr;
        if (backend > 0 && SignalHostProcess(backend, "STOP")) {
            silentPaused = 1;
            resumer = CreateThread(nullptr, 0, ResumeLater::Run, &resume, 0, nullptr);
            silentProbe.Start(programState.mainWindow);
            // Until the deadline has given the poll up and the box has been answered.
            PumpUntil([] { return programState.spying == 0; }, 8000);
            silentProbe.Finish();
            if (!ResumeHostProcess(backend))
                std::fprintf(stderr, "drain: the paused server process %d did not resume\n", backend);
        }
        if (resumer != nullptr) {
            // Its job is done; it only sends a harmless CONT when its time comes.
            WaitForSingleObject(resumer, 0);
            CloseHandle(resumer);
        }
        if (programState.spying == 1)
            programState.spying = SetSpying(0);
        PumpMessages(200);
        if (!programState.connected) {
            // The given-up poll ended the logon: log on again as the Connect command does.
            lstrcpynA(programState.connectString, BenchConnectString().c_str(), sizeof programState.connectString);
            SendMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_CONNECT, 0), 0);
            if (!programState.connected)
                BenchExit("the logon after the silent server failed");
        }
        lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
    }
    // The execute of the trace block on the empty pipe, alone, as a sync call.
    Totals execute;
    {
        programState.spying = SetSpying(1);
        for (int i = 0; i < 200; i++) {
            double t0 = Seconds();
            DbExecute(&programState.cursorArea);
            execute.microseconds.push_back((Seconds() - t0) * 1e6);
        }
        programState.spying = SetSpying(0);
    }

    RemovePipe(pipe.c_str());
    programState.timerInterval = storedPeriod;
    DestroyWindow(programState.mainWindow);

    double floor40 = batchBare.Median() + drawAfter.Median();
    std::printf("drain of a burst at a poll period of %u ms: %d messages of %d characters, %d runs of %d turns "
                "(program drains against bare drains before, between and after), %s window\n",
                period, messages, BENCH_MESSAGE_LENGTH, runs, turns, shownWindow ? "shown" : "unshown");
    double longest = 0, longestTick = 0, longestProbe = 0;
    int answered = 0, unanswered = 0;
    Totals allBatches;
    for (int r = 0; r < runs; r++) {
        double runLongest = 0, runProbeLongest = 0;
        int runAnswered = 0, runUnanswered = 0, runShown = 1, runDropped = 0, runTicks = 0, runBatches = 0,
            runEmpty = 0;
        Totals runBatchCost;
        for (int t = 0; t < turns; t++) {
            const ProgramDrain &d = drains[r * turns + t];
            for (double x : d.batchCost.microseconds) {
                runLongest = x > runLongest ? x : runLongest;
                allBatches.microseconds.push_back(x);
                runBatchCost.microseconds.push_back(x);
            }
            for (double x : d.tickCost.microseconds)
                longestTick = x > longestTick ? x : longestTick;
            runProbeLongest = d.probe.longest > runProbeLongest ? d.probe.longest : runProbeLongest;
            runAnswered += d.probe.answered;
            runUnanswered += d.probe.unanswered;
            runShown &= d.inOrder;
            runDropped += d.dropped;
            runTicks += d.ticks;
            runBatches += d.batches;
            runEmpty += d.emptyBatches;
        }
        longest = runLongest > longest ? runLongest : longest;
        longestProbe = runProbeLongest > longestProbe ? runProbeLongest : longestProbe;
        answered += runAnswered;
        unanswered += runUnanswered;
        std::printf("  run %d: program %.1f messages/s (%d ticks, %d batches, %d empty) against bare %.1f (its %d "
                    "drains %.1f to %.1f): ratio %.3f; all lines in order and each once: %s, put dropped %d; "
                    "batch on the window's thread median %.2f ms, longest %.2f ms; WM_NULL %d answered, %d not, "
                    "longest %.1f ms\n",
                    r + 1, programRates[r], runTicks, runBatches, runEmpty, bareRates[r], turns + 1, bareLow[r],
                    bareHigh[r], ratios[r], runShown ? "yes" : "NO", runDropped, runBatchCost.Median() / 1000,
                    runLongest / 1000, runAnswered, runUnanswered, runProbeLongest);
        std::printf("    each drain in turn, messages/s (program's in brackets): %s\n", drainRates[r].c_str());
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  ratio min %.3f, median %.3f, max %.3f (goal at least 0.9 in every run)\n", sorted.front(),
                MedianOf(ratios), sorted.back());
    std::vector<double> selfSorted = selfRatios;
    std::sort(selfSorted.begin(), selfSorted.end());
    std::printf("  the bare loop in the program's place, the same runs: ratio min %.3f, median %.3f, max %.3f (",
                selfSorted.front(), MedianOf(selfRatios), selfSorted.back());
    for (int r = 0; r < runs; r++)
        std::printf("%s%.3f", r ? ", " : "", selfRatios[r]);
    std::printf("): what the method itself varies\n");
    for (int r = 0; r < runs; r++)
        std::printf("    each drain in turn, bare loop in the program's place in brackets: %s\n", drainRates[runs + r].c_str());
    std::printf("  window's thread per batch with lines, all runs: median %.2f ms, longest %.2f ms (goal at most 15 "
                "ms); per tick: median %.3f ms, longest %.2f ms\n",
                allBatches.Median() / 1000, longest / 1000, drains[0].tickCost.Median() / 1000, longestTick / 1000);
    std::printf("  WM_NULL with a 100 ms limit during the drains: %d answered, %d not, longest %.1f ms\n", answered,
                unanswered, longestProbe);
    if (silentPaused)
        std::printf("  WM_NULL with a 100 ms limit while the server process was paused (up to the deadline): %d "
                    "answered, %d not, longest %.1f ms\n",
                    silentProbe.answered, silentProbe.unanswered, silentProbe.longest);
    else
        std::printf("  silent server: the program's server process was not found or not paused\n");
    std::printf("  one batch of %d waiting: window's thread median %.2f ms, tick to lines shown median %.2f ms "
                "(%.1f lines per first batch); bare loop taking %d %.2f ms + one redraw %.2f ms = %.2f ms; "
                "shown/floor %.2f (goal at most 2)\n",
                batch, batchWindow.Median() / 1000, batchShown.Median() / 1000, batchWindow.received / (double)rounds,
                batch, batchBare.Median() / 1000, drawAfter.Median() / 1000, floor40 / 1000,
                floor40 > 0 ? batchShown.Median() / floor40 : 0);
    std::printf("    the trace block's execute on the empty pipe, as a waited call: %.1f us (median of %d)\n",
                execute.Median(), execute.Calls());
    return allInOrder ? 0 : 1;
}
