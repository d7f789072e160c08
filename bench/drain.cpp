// How fast a burst drains at the default poll period: the program's own main window, logon,
// Spying command, timer, poll requests and their batches move a burst of messages from the pipe
// into the trace list,
// beside a bare loop of prepared SELECT vantrel.get(?) executes that drains the same burst in the
// same run. A pipe holds only about 50 such messages, so a sender thread on its own connection
// sends the whole burst in turn and waits in vantrel.put while the pipe is full (put waits only
// once the reader has started, so the sender starts then).
// Also: the time the window's thread spends on each batch and each tick, and whether it answers
// another thread's SendMessageTimeout(WM_NULL, 100 ms) all the while.
// Usage: drain [messages [period [hidden]]]   (default 10000 and 500 ms; "hidden" leaves the main
//        window unshown, to see what drawing costs)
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

// The floor: a bare loop that executes SELECT vantrel.get(?) again and again while the same kind
// of burst goes through the same kind of pipe. Messages per second from the first to the last.
double BareDrainRate(int messages, int *received)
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
    double first = 0, last = 0, deadline = Seconds() + 60 + messages / 100.0;
    *received = 0;
    while (*received < messages && Seconds() < deadline) {
        if (BareStep(reader)) {
            if (++*received == 1)
                first = Seconds();
            last = Seconds();
        }
    }
    WaitForSingleObject(sender, 30000);
    CloseHandle(sender);
    Release(reader.get);
    return *received > 1 && last > first ? (*received - 1) / (last - first) : 0;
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
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
};

// Waits, running the loop, until no poll request is out.
void PumpUntilNoRequest(void)
{
    PumpUntil([] { return !DbRunsAreOut(&programState.logonArea); }, 30000);
}

}

int main(int argc, char **argv)
{
    int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    UINT period = argc > 2 ? (UINT)std::atoi(argv[2]) : DEFAULT_TIMER_INTERVAL;
    // "hidden" leaves the main window unshown: the same ticks without drawing, to see what drawing costs.
    int shownWindow = !(argc > 3 && lstrcmpA(argv[3], "hidden") == 0);
    StartLoggedOn(shownWindow);

    int bareReceived = 0;
    double bareBefore = BareDrainRate(messages, &bareReceived);

    int storedPeriod = programState.timerInterval;
    std::string pipe = "BENCH_DRAIN_" + std::to_string(GetCurrentProcessId());
    RemovePipe(pipe.c_str());
    lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
    programState.timerInterval = period;
    SenderJob job;
    job.pipe = pipe;
    job.messages = messages;
    HANDLE sender = StartSenderThread(job);

    PostMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
    WindowProbe drainProbe;
    drainProbe.Start(programState.mainWindow);
    int ticks = 0, batches = 0, emptyBatches = 0;
    Totals batchCost, tickCost;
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
            ticks++;
            tickCost.microseconds.push_back((now - dispatchStart) * 1e6);
            continue;
        }
        if (message.message != WM_TRACE_BATCH)
            continue;
        batches++;
        int after = ListCount();
        if (after == before) {
            emptyBatches++;
            continue;
        }
        // The window's thread's whole time on a batch that brought lines: appending, spooling,
        // the caret, one redraw, and asking for the rest.
        batchCost.microseconds.push_back((now - dispatchStart) * 1e6);
        if (before == 0) {
            firstLine = now;
            firstBatchLines = after;
        }
        lastLine = now;
        if (programState.spying != 1)
            BenchExit("spying stopped during the drain");
    }
    drainProbe.Finish();
    int shown = ListCount();
    int inOrder = shown == messages && LinesInOrder(messages);
    programState.spying = SetSpying(0);
    WaitForSingleObject(sender, 30000);
    CloseHandle(sender);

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
            for (int i = 0; i < batch; i++)
                SendMessageNumber(filler, messages + i);
            int before = ListCount();
            // Notices of answers already taken in are thrown away first.
            MSG notice;
            while (PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE)) {
            }
            double t0 = Seconds();
            PollTrace();
            double t1 = Seconds();
            while (!PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE))
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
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
        if (backend > 0 && SignalHostProcess(backend, "STOP")) {
            silentPaused = 1;
            silentProbe.Start(programState.mainWindow);
            // Until the deadline has given the poll up and the box has been answered.
            PumpUntil([] { return programState.spying == 0; }, 8000);
            silentProbe.Finish();
            SignalHostProcess(backend, "CONT");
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

    double bareAfter = BareDrainRate(messages, &bareReceived);
    RemovePipe(pipe.c_str());
    programState.timerInterval = storedPeriod;
    DestroyWindow(programState.mainWindow);

    double longest = 0, longestTick = 0;
    for (double t : batchCost.microseconds)
        longest = t > longest ? t : longest;
    for (double t : tickCost.microseconds)
        longestTick = t > longestTick ? t : longestTick;
    // From the end of the first batch that brought lines to the end of the last, without the first batch's lines.
    double drained = lastLine > firstLine ? (shown - firstBatchLines) / (lastLine - firstLine) : 0;
    double bare = (bareBefore + bareAfter) / 2;
    double floor40 = batchBare.Median() + drawAfter.Median();
    std::printf("drain of a burst at a poll period of %u ms: %d messages of %d characters\n", period, messages,
                BENCH_MESSAGE_LENGTH);
    std::printf("  lines shown: %d, in order and each once: %s; put dropped %ld\n", shown, inOrder ? "yes" : "NO",
                (long)job.dropped);
    std::printf("  program (%s window): %.1f messages per second (%.2f s; %d ticks, %d batches, %d of them empty)\n",
                shownWindow ? "shown" : "unshown", drained, lastLine - firstLine, ticks, batches, emptyBatches);
    std::printf("  bare loop of SELECT vantrel.get(?): %.1f messages per second (%.1f before, %.1f after)\n", bare,
                bareBefore, bareAfter);
    std::printf("  ratio %.3f (goal at least 0.9)\n", bare > 0 ? drained / bare : 0);
    std::printf("  window's thread per batch with lines: median %.2f ms, longest %.2f ms (goal at most 15 ms); per "
                "tick: median %.3f ms, longest %.2f ms\n",
                batchCost.Median() / 1000, longest / 1000, tickCost.Median() / 1000, longestTick / 1000);
    std::printf("  WM_NULL with a 100 ms limit during the drain: %d answered, %d not, longest %.1f ms\n",
                drainProbe.answered, drainProbe.unanswered, drainProbe.longest);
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
    return inOrder ? 0 : 1;
}
