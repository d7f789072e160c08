// Cost of one poll step as the program runs it: the tick's request (PollTrace), the logon's thread
// running the trace block until the pipe is empty, and the batch taken in (TakeTraceBatch: append
// the line to the trace list, write it to a spool file). Two figures per step: the window's
// thread's own time (request plus batch), and the time from the tick to the line shown; beside a
// bare ODBC loop that runs the same server function prepared once, in the same run and on the same
// pipe, and a bare PostMessage round trip on the window's thread.
// Connection from VANTREL_DSN, VANTREL_DB_USER and VANTREL_DB_PASSWORD (tools/bench sets them).
// Usage: poll_step [steps]   (default 2000: half with a message, half on the empty pipe, for each side)
#include "bench_support.h"
#include "trace_poller.h"

const char *benchName = "poll_step";

namespace {

const int BATCH = 40;               // an orafce pipe holds about 50 messages of 100 characters
const int MESSAGE_LENGTH = BENCH_MESSAGE_LENGTH;

void SendBatch(Sender &sender, int first)
{
    for (int i = 0; i < BATCH; i++)
        SendMessageNumber(sender, first + i);
}

LRESULT CALLBACK HiddenOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// The trace list as the program creates it, in a main window that is never shown.
void CreateHiddenWindows(void)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HiddenOwnerProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "VantrelBenchOwner";
    RegisterClassA(&windowClass);
    programState.mainWindow = CreateWindowExA(0, "VantrelBenchOwner", "Vantrel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                              100, 100, 640, 480, nullptr, nullptr, instance, nullptr);
    programState.listBox = CreateWindowExA(0, "LISTBOX", "",
                                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                                               LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL,
                                           2, 2, 636, 400, programState.mainWindow, nullptr, instance, nullptr);
}

// One poll step: the request, the wait for the notice (the window's thread is free meanwhile;
// here it only waits), and the batch taken in. Adds the window's thread's time to window and the
// tick-to-shown time to shown, when given.
void PollStep(Totals *window, Totals *shown)
{
    double t0 = Seconds();
    PollTrace();
    double t1 = Seconds();
    MSG notice;
    while (!PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE))
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
    double t2 = Seconds();
    TakeTraceBatch();
    double t3 = Seconds();
    if (window)
        window->microseconds.push_back((t1 - t0 + t3 - t2) * 1e6);
    if (shown)
        shown->microseconds.push_back((t3 - t0) * 1e6);
    // A batch that brought lines has its rest watch the pipe for a while: taken in, untimed,
    // before anything else reads the pipe.
    while (DbRunsAreOut(&programState.logonArea)) {
        while (!PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE))
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
        TakeTraceBatch();
    }
}

// Times one step of each kind, one right after the other, so both meet the same machine load.
void TimePair(Totals &window, Totals &shown, Totals &bareTotals, BareReader &bare)
{
    PollStep(&window, &shown);
    double middle = Seconds();
    bareTotals.received += BareStep(bare);
    double end = Seconds();
    bareTotals.microseconds.push_back((end - middle) * 1e6);
}

// A message posted to the window and taken back from its queue: the least a request answered by a
// posted message can cost the window's thread.
double PostRoundTrip(void)
{
    double t0 = Seconds();
    PostMessageA(programState.mainWindow, WM_NULL, 0, 0);
    MSG message;
    PeekMessageA(&message, programState.mainWindow, WM_NULL, WM_NULL, PM_REMOVE);
    return (Seconds() - t0) * 1e6;
}

}

int main(int argc, char **argv)
{
    int steps = argc > 1 ? std::atoi(argv[1]) : 2000;
    int batches = steps / BATCH > 0 ? steps / BATCH : 1;
    if (TestEnv("VANTREL_DSN").empty()) {
        std::fprintf(stderr, "poll_step: VANTREL_DSN is not set; run it through tools/bench\n");
        return 1;
    }

    ResetProgramState(GetModuleHandleA(nullptr), "");
    CreateHiddenWindows();
    std::string connect = BenchConnectString();
    if (DbLogOn(&programState.logonArea, programState.hostArea, connect.c_str(), -1, nullptr, -1, 0) != 0) {
        std::fprintf(stderr, "poll_step: log on failed with %u\n", programState.logonArea.returnCode);
        return 1;
    }
    programState.connected = 1;
    std::string pipe = "BENCH_POLL_" + std::to_string(GetCurrentProcessId());
    lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);

    char spoolPath[MAX_PATH] = "";
    GetTempPathA(sizeof spoolPath, spoolPath);
    lstrcatA(spoolPath, "vantrel_poll_step_spool.txt");
    programState.activeSpoolFile = _lcreat(spoolPath, 0);

    // No message is pumped, so the timer never fires: each step is called here.
    programState.timerInterval = 3600 * 1000;
    programState.spying = SetSpying(1);
    if (programState.spying != 1) {
        std::fprintf(stderr, "poll_step: spying did not start\n");
        return 1;
    }

    Sender sender;
    StartSender(sender, pipe.c_str());
    BareReader bare;
    StartBareReader(bare, pipe.c_str());

    // The first poll marks the program's session as the pipe's reader, so put waits for room
    // instead of dropping. Then warm both paths up, untimed, while Wine's own start-up work settles.
    PollStep(nullptr, nullptr);
    for (int w = 0; w < 5; w++) {
        SendBatch(sender, 0);
        for (int i = 0; i < BATCH; i++)
            PollStep(nullptr, nullptr);
        SendBatch(sender, 0);
        for (int i = 0; i < BATCH; i++)
            BareStep(bare);
    }

    // The poll step and the bare loop take turns on the pipe.
    Totals pollFull, shownFull, bareFull, pollEmpty, shownEmpty, bareEmpty, posted;
    int linesBefore = (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0);
    for (int b = 0; b < batches; b++) {
        // A poll step takes every message waiting, so each side gets one message of its own:
        // the step then runs the block twice (the second finds the pipe empty), the bare call once.
        for (int i = 0; i < BATCH / 2; i++) {
            SendMessageNumber(sender, b * BATCH + 2 * i);
            PollStep(&pollFull, &shownFull);
            SendMessageNumber(sender, b * BATCH + 2 * i + 1);
            double t2 = Seconds();
            bareFull.received += BareStep(bare);
            double t3 = Seconds();
            bareFull.microseconds.push_back((t3 - t2) * 1e6);
        }
        // The pipe is empty now: the same pair when nothing arrives, and the bare round trip.
        for (int i = 0; i < BATCH / 2; i++) {
            TimePair(pollEmpty, shownEmpty, bareEmpty, bare);
            posted.microseconds.push_back(PostRoundTrip());
        }
    }
    pollFull.received = (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0) - linesBefore;

    // Where a step's time goes beyond the execute: its window and file calls, each kind alone,
    // then all of them in a step's order.
    const int parts = pollFull.Calls();
    char line[MESSAGE_BUFFER_SIZE];
    lstrcpynA(line, sender.message, sizeof line);
    Totals add, caret, spool, repaint, together;
    for (int i = 0; i < parts; i++) {
        double t0 = Seconds();
        int index = (int)SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)line);
        double t1 = Seconds();
        SendMessageA(programState.listBox, LB_SETCARETINDEX, (WPARAM)index, MAKELPARAM(FALSE, 0));
        double t2 = Seconds();
        _lwrite(programState.activeSpoolFile, line, (UINT)lstrlenA(line));
        _lwrite(programState.activeSpoolFile, "\r\n", 2);
        double t3 = Seconds();
        InvalidateRect(programState.mainWindow, nullptr, FALSE);
        UpdateWindow(programState.mainWindow);
        double t4 = Seconds();
        add.microseconds.push_back((t1 - t0) * 1e6);
        caret.microseconds.push_back((t2 - t1) * 1e6);
        spool.microseconds.push_back((t3 - t2) * 1e6);
        repaint.microseconds.push_back((t4 - t3) * 1e6);
        together.microseconds.push_back((t4 - t0) * 1e6);
    }

    programState.spying = SetSpying(0);
    if (programState.activeSpoolFile != HFILE_ERROR)
        _lclose(programState.activeSpoolFile);
    DeleteFileA(spoolPath);
    DbLogOff(&programState.logonArea);
    Release(sender.put);
    Release(bare.get);

    std::printf("poll step vs bare ODBC execute of SELECT vantrel.get(?): %d calls each with a %d-character message, "
                "%d each on the empty pipe\n",
                pollFull.Calls(), MESSAGE_LENGTH, pollEmpty.Calls());
    std::printf("per step: median (mean)\n");
    std::printf("  with a message:  window's thread %7.1f us (%7.1f)   tick to shown %7.1f us (%7.1f)   bare "
                "%7.1f us (%7.1f)   shown/bare %.2f\n",
                pollFull.Median(), pollFull.Mean(), shownFull.Median(), shownFull.Mean(), bareFull.Median(),
                bareFull.Mean(), shownFull.Median() / bareFull.Median());
    std::printf("  empty pipe:      window's thread %7.1f us (%7.1f)   tick to answer %7.1f us (%7.1f)   bare "
                "%7.1f us (%7.1f)   shown/bare %.2f\n",
                pollEmpty.Median(), pollEmpty.Mean(), shownEmpty.Median(), shownEmpty.Mean(), bareEmpty.Median(),
                bareEmpty.Mean(), shownEmpty.Median() / bareEmpty.Median());
    std::printf("  at rest, the window's thread per tick against a bare PostMessage round trip (%.1f us): %.2f\n",
                posted.Median(), posted.Median() > 0 ? pollEmpty.Median() / posted.Median() : 0);
    std::printf("  a step's window and file calls without the execute: %.1f us (%.1f)\n", together.Median(),
                together.Mean());
    std::printf("    LB_ADDSTRING %.1f us, LB_SETCARETINDEX %.1f us, spool write and CRLF %.1f us, "
                "InvalidateRect and UpdateWindow %.1f us\n",
                add.Median(), caret.Median(), spool.Median(), repaint.Median());
    if (pollFull.received != pollFull.Calls() || bareFull.received != bareFull.Calls() || bareEmpty.received != 0) {
        std::fprintf(stderr, "poll_step: a timed call did not get the message it should have\n");
        return 1;
    }
    return 0;
}
