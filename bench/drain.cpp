// How fast a burst drains at the default poll period: the program's own main window, logon,
// Spying command, timer and PollTrace move a burst of messages from the pipe into the trace list,
// beside a bare loop of prepared SELECT vantrel.get(?) executes that drains the same burst in the
// same run. A pipe holds only about 50 such messages, so a sender thread on its own connection
// sends the whole burst in turn and waits in vantrel.put while the pipe is full (put waits only
// once the reader has started, so the sender starts then).
// Usage: drain [messages [period [hidden]]]   (default 10000 and 500 ms; "hidden" leaves the main
//        window unshown, to see what drawing costs)
#include "bench_support.h"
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

}

int main(int argc, char **argv)
{
    int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    UINT period = argc > 2 ? (UINT)std::atoi(argv[2]) : DEFAULT_TIMER_INTERVAL;
    // "hidden" leaves the main window unshown: the same ticks without drawing, to see what drawing costs.
    int shownWindow = !(argc > 3 && lstrcmpA(argv[3], "hidden") == 0);
    std::string connect = BenchConnectString();

    // WinMain's steps up to the loop, with the connect string on the command line.
    OpenMainWindow(connect.c_str(), shownWindow);
    double waitStart = Seconds();
    while (programState.connected != 1 && Seconds() - waitStart < 30) {
        PumpWaitingMessages();
        Sleep(1);
    }
    if (programState.connected != 1)
        BenchExit("the logon from the command line did not finish");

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
    int ticks = 0, emptyTicks = 0;
    Totals tickCost;
    double firstLine = 0, lastLine = 0;
    int firstTickLines = 0;
    double deadline = Seconds() + 60 + messages / 10.0;
    MSG message;
    while (ListCount() < messages && Seconds() < deadline && GetMessageA(&message, nullptr, 0, 0) > 0) {
        int before = message.message == WM_TIMER ? ListCount() : 0;
        double dispatchStart = Seconds();
        DispatchMessageA(&message);
        if (message.message != WM_TIMER || message.hwnd != programState.mainWindow)
            continue;
        double now = Seconds();
        ticks++;
        int after = ListCount();
        if (after == before) {
            emptyTicks++;
            continue;
        }
        // Ticks that received: the first one also waited for the sender to start.
        tickCost.microseconds.push_back((now - dispatchStart) * 1e6);
        if (before == 0) {
            firstLine = now;
            firstTickLines = after;
        }
        lastLine = now;
        if (programState.spying != 1)
            BenchExit("spying stopped during the drain");
    }
    int shown = ListCount();
    int inOrder = shown == messages && LinesInOrder(messages);
    programState.spying = SetSpying(0);
    WaitForSingleObject(sender, 30000);
    CloseHandle(sender);

    // One tick on its own: a batch of messages already waiting (the sender is done), PollTrace
    // as the timer runs it, beside a bare loop draining as many; then the tick's parts after the
    // executes. Medians of the rounds.
    const int batch = 40, rounds = 20;
    Totals batchTick, batchBare, drawAfter;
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
            double t0 = Seconds();
            PollTrace();
            double t1 = Seconds();
            // A loaded machine can end a tick at its time budget; the rest waits for the next.
            int taken = ListCount() - before;
            while (ListCount() - before < batch)
                PollTrace();
            batchTick.received += taken;
            for (int i = 0; i < batch; i++)
                SendMessageNumber(filler, messages + i);
            double t2 = Seconds();
            while (BareStep(reader)) {
            }
            double t3 = Seconds();
            batchTick.microseconds.push_back((t1 - t0) * 1e6);
            batchBare.microseconds.push_back((t3 - t2) * 1e6);
            PumpWaitingMessages();
            // What a tick does after its executes, alone: redraw on, caret, status strip.
            double t4 = Seconds();
            SendMessageA(programState.listBox, WM_SETREDRAW, FALSE, 0);
            SendMessageA(programState.listBox, WM_SETREDRAW, TRUE, 0);
            InvalidateRect(programState.listBox, nullptr, TRUE);
            SendMessageA(programState.listBox, LB_SETCARETINDEX, (WPARAM)(ListCount() - 1), MAKELPARAM(FALSE, 0));
            InvalidateRect(programState.mainWindow, nullptr, FALSE);
            UpdateWindow(programState.mainWindow);
            UpdateWindow(programState.listBox);
            drawAfter.microseconds.push_back((Seconds() - t4) * 1e6);
        }
        programState.spying = SetSpying(0);
        Release(filler.put);
        Release(reader.get);
    }
    // The per-message calls of a batch besides the execute, each alone.
    Totals addQuiet, queueCheck, execute;
    {
        char line[MESSAGE_BUFFER_SIZE];
        FormatBenchMessage(line, sizeof line, messages);
        SendMessageA(programState.listBox, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < 200; i++) {
            double t0 = Seconds();
            SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)line);
            double t1 = Seconds();
            GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE);
            double t2 = Seconds();
            addQuiet.microseconds.push_back((t1 - t0) * 1e6);
            queueCheck.microseconds.push_back((t2 - t1) * 1e6);
        }
        SendMessageA(programState.listBox, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(programState.listBox, nullptr, TRUE);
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

    double longest = 0;
    for (double t : tickCost.microseconds)
        longest = t > longest ? t : longest;
    // From the end of the first receiving tick to the end of the last, without the first tick's lines.
    double drained = lastLine > firstLine ? (shown - firstTickLines) / (lastLine - firstLine) : 0;
    double bare = (bareBefore + bareAfter) / 2;
    std::printf("drain of a burst at a poll period of %u ms: %d messages of %d characters\n", period, messages,
                BENCH_MESSAGE_LENGTH);
    std::printf("  lines shown: %d, in order and each once: %s; put dropped %ld\n", shown, inOrder ? "yes" : "NO",
                (long)job.dropped);
    std::printf("  program (%s window): %.1f messages per second (%.2f s; %d timer ticks, %d received, %d found the "
                "pipe empty)\n",
                shownWindow ? "shown" : "unshown", drained, lastLine - firstLine, ticks, tickCost.Calls(), emptyTicks);
    std::printf("  a tick that received: median %.1f ms, mean %.1f ms, longest %.1f ms (goal at most 60 ms)\n",
                tickCost.Median() / 1000, tickCost.Mean() / 1000, longest / 1000);
    std::printf("  bare loop of SELECT vantrel.get(?): %.1f messages per second (%.1f before, %.1f after)\n", bare,
                bareBefore, bareAfter);
    std::printf("  ratio %.3f (goal at least 0.7)\n", bare > 0 ? drained / bare : 0);
    std::printf("  one tick with %d messages waiting: median %.1f ms, taking %.1f of them on average; a bare loop "
                "taking all %d: %.1f ms; ratio %.2f\n",
                batch, batchTick.Median() / 1000, batchTick.received / (double)rounds, batch,
                batchBare.Median() / 1000, batchBare.Median() > 0 ? batchTick.Median() / batchBare.Median() : 0);
    std::printf("    a whole-list redraw, caret move and status-strip paint alone: median %.1f ms\n",
                drawAfter.Median() / 1000);
    std::printf("    per message: LB_ADDSTRING with drawing held back %.1f us, GetQueueStatus %.1f us, the trace "
                "block's execute on the empty pipe %.1f us (medians of %d)\n",
                addQuiet.Median(), queueCheck.Median(), execute.Median(), addQuiet.Calls());
    return inOrder ? 0 : 1;
}
