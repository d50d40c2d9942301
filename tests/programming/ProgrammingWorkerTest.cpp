#include "link/Binaryfile.h"
#include "tests/platform/SlowFileSystem.h"
#include "tests/programming/WorkerFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

namespace {

using emulator::Behaviour;
using emulator::InstrumentEmulator;
using Kind = RunEvent::Kind;

constexpr int32_t deviceId = 4242;

// An instrument with an id and a version that answers everything at once.
Behaviour healthyInstrument() {
    Behaviour behaviour;
    behaviour.version = 10203;
    behaviour.id = deviceId;
    return behaviour;
}

const Behaviour healthy = healthyInstrument();

Behaviour with(std::function<void(Behaviour&)> change) {
    Behaviour behaviour = healthy;
    change(behaviour);
    return behaviour;
}

std::vector<uint8_t> asBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

int32_t countOf(const std::vector<RunEvent>& events, Kind kind) {
    return static_cast<int32_t>(std::count_if(events.begin(), events.end(),
                                              [kind](const RunEvent& event) { return event.kind == kind; }));
}

TEST_F(WorkerTest, CompletedRunWritesTheWholeImageAndResets) {
    const std::string image = makeImage(completeImageSize, 10209, deviceId);
    writeFirmware(image);
    connect(healthy);
    runWorker();

    EXPECT_EQ(window.events.front(), windowCall(Kind::Clear));
    expectInOrder({windowCall(Kind::Clear), logLine(LogLevel::Info, "1.02.03 -> 1.02.09"),
                   windowCall(Kind::Flush), logLine(LogLevel::Info, "Start programmation"),
                   windowCall(Kind::Flush), logLine(LogLevel::Info, "Start erase flash"),
                   windowCall(Kind::Flush), logLine(LogLevel::Success, "File programming completed")});
    EXPECT_EQ(logLines().back(), logLine(LogLevel::Success, "File programming completed"));
    EXPECT_EQ(countOf(window.events, Kind::Flush), 3);
    EXPECT_EQ(countOf(window.events, Kind::Ask), 0);

    EXPECT_TRUE(instrument->readFlash(InstrumentEmulator::flashStart, completeImageSize) == asBytes(image));
    EXPECT_EQ(instrument->upperPackets(), 4000);
    EXPECT_EQ(instrument->lowerPackets(), 4000);
    EXPECT_EQ(instrument->badPackets(), 0);
    EXPECT_FALSE(window.serialPort.is_open());
    awaitRequestsHandled();
    EXPECT_EQ(instrument->resets(), 1);
    EXPECT_EQ(window.beepType, 0xFFFFFFFFu);
    EXPECT_TRUE(window.beepPending);
    EXPECT_EQ(window.pagesTotal, 4000);
    EXPECT_EQ(window.pagesWritten, 0);
    EXPECT_FALSE(window.erasing);
}

TEST_F(WorkerTest, ProgressAndEraseFlagShowWhileTheRunGoesOn) {
    writeFirmware(makeImage(8 * pageSize));
    connect(with([](Behaviour& b) { b.eraseDelayMs = 300; }));
    std::atomic<bool> erasingSeen{false};
    std::thread watcher;
    window.onFlush = [&](int flush) {
        if (flush == 2) { // "Start programmation" is out; the erase comes next
            watcher = std::thread([&] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!erasingSeen && std::chrono::steady_clock::now() < deadline) {
                    erasingSeen = window.erasing.load();
                }
            });
        }
    };
    runWorker();
    ASSERT_TRUE(watcher.joinable());
    watcher.join();
    EXPECT_TRUE(erasingSeen);
    EXPECT_EQ(window.pagesTotal, 8);
    EXPECT_EQ(instrument->lowerPackets(), 8);
}

struct UnexpectedError {
    const char* name;
    std::function<void()> raise;
    std::string lastLine;
};

class UnexpectedErrorTest : public WorkerTest, public ::testing::WithParamInterface<UnexpectedError> {};

TEST_P(UnexpectedErrorTest, EndsTheRunAsAFailureNotTheProcess) {
    writeFirmware(makeImage(completeImageSize, 20000, deviceId));
    connect(healthy);
    window.beforeAnswer = GetParam().raise;
    runWorker();

    EXPECT_EQ(logLines().back(), logLine(LogLevel::Error, GetParam().lastLine));
    EXPECT_EQ(window.beepType, 0x10u);
    EXPECT_TRUE(window.beepPending);
    EXPECT_EQ(instrument->erases(), 0);
    EXPECT_EQ(window.pagesWritten, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UnexpectedErrorTest,
    ::testing::Values(UnexpectedError{"StandardError", [] { throw std::runtime_error("box failed"); },
                                      "Programmation failed : box failed"},
                      UnexpectedError{"OtherKind", [] { throw 42; }, "Programmation failed : unknown error"}),
    [](const ::testing::TestParamInfo<UnexpectedError>& info) { return std::string(info.param.name); });

// Puts the run's firmware at its path.
using FirmwareMaker = std::function<void(const std::string& firmwarePath)>;

FirmwareMaker imageOf(const std::string& bytes) {
    return [bytes](const std::string& firmwarePath) {
        std::ofstream out(firmwarePath, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
}

// Holes only: no data is written, however large.
FirmwareMaker sparseFileOf(std::uintmax_t size) {
    return [size](const std::string& firmwarePath) {
        std::ofstream(firmwarePath, std::ios::binary).close();
        std::filesystem::resize_file(firmwarePath, size);
    };
}

// A folder in the file's place cannot be read, whoever runs the test.
void folderInItsPlace(const std::string& firmwarePath) {
    std::filesystem::create_directory(firmwarePath);
}

struct RunEnd {
    const char* name;
    FirmwareMaker firmware;
    Behaviour behaviour;
    std::deque<int> answers;
    // Runs after the window's n-th flush, on the worker's thread.
    std::function<void(InstrumentEmulator&, const std::string& firmwarePath, int flush)> atFlush;
    RunEvent lastLine;
    std::optional<uint32_t> beep; // nullopt: no beep requested
    int erases;
    int resets;
};

class RunEndTest : public WorkerTest, public ::testing::WithParamInterface<RunEnd> {};

TEST_P(RunEndTest, EndsAsTheTableSays) {
    const RunEnd& end = GetParam();
    end.firmware(firmwarePath);
    connect(end.behaviour);
    window.answers = end.answers;
    if (end.atFlush) {
        window.onFlush = [this, &end](int flush) { end.atFlush(*instrument, firmwarePath, flush); };
    }
    runWorker();

    ASSERT_FALSE(logLines().empty());
    EXPECT_EQ(logLines().back(), end.lastLine);
    if (end.beep) {
        EXPECT_EQ(window.beepType, *end.beep);
        EXPECT_TRUE(window.beepPending);
    } else {
        EXPECT_EQ(window.beepType, beepTypeBeforeRun);
        EXPECT_FALSE(window.beepPending);
    }
    awaitRequestsHandled();
    EXPECT_EQ(instrument->erases(), end.erases);
    EXPECT_EQ(instrument->resets(), end.resets);
    EXPECT_EQ(window.pagesWritten, 0);
    EXPECT_FALSE(window.erasing);
}

const FirmwareMaker smallImage = imageOf(makeImage(2 * pageSize));

std::string tooLarge(const std::string& size) {
    return "Programmation failed : File too large for the device's flash (" + size +
           " bytes, at most 2048000)";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndTest,
    ::testing::Values(RunEnd{"ModeQueryFailed",
                             smallImage,
                             with([](Behaviour& b) { b.modeStatus = 0x01; }),
                             {},
                             nullptr,
                             logLine(LogLevel::Error, "Programmation failed (query device mode 1)"),
                             0x10,
                             0,
                             0},
                      RunEnd{"IncompatibleFirmware",
                             imageOf(makeImage(completeImageSize, 10209, 1234)),
                             with([](Behaviour& b) { b.id = 4321; }),
                             {},
                             nullptr,
                             logLine(LogLevel::Error, "Firmware version not compatible with your device"),
                             std::nullopt,
                             0,
                             0},
                      RunEnd{"WarningCancelled",
                             imageOf(makeImage(completeImageSize, 20000, deviceId)),
                             healthy,
                             {2},
                             nullptr,
                             logLine(LogLevel::Info, "Abort programmation"),
                             std::nullopt,
                             0,
                             0},
                      RunEnd{"EraseFailed",
                             smallImage,
                             with([](Behaviour& b) { b.eraseStatus = 0xFF; }),
                             {},
                             nullptr,
                             logLine(LogLevel::Error, "Programmation failed (erase flash)"),
                             0x10,
                             1,
                             0},
                      RunEnd{"SecondModeQueryFailed",
                             smallImage,
                             healthy,
                             {},
                             [](InstrumentEmulator& instrument, const std::string&, int flush) {
                                 if (flush == 2) { // after "Start programmation", before the erase
                                     Behaviour changed = instrument.behaviour();
                                     changed.modeStatus = 0x01;
                                     instrument.setBehaviour(changed);
                                 }
                             },
                             logLine(LogLevel::Error, "Programmation failed (query device mode 2)"),
                             0x10,
                             1,
                             0},
                      RunEnd{"FailureLimit",
                             smallImage,
                             with([](Behaviour& b) { b.failFirstPackets = 101; }),
                             {},
                             nullptr,
                             logLine(LogLevel::Error, "Programmation failed"),
                             std::nullopt,
                             1,
                             0},
                      // The port closes at the first I/O error; every later packet fails at once.
                      RunEnd{"InstrumentUnplugged",
                             imageOf(makeImage(64 * pageSize)),
                             with([](Behaviour& b) { b.vanishAfterPackets = 10; }),
                             {},
                             nullptr,
                             logLine(LogLevel::Error, "Programmation failed"),
                             std::nullopt,
                             1,
                             0},
                      RunEnd{"EmptyImage",
                             imageOf(""),
                             healthy,
                             {},
                             nullptr,
                             logLine(LogLevel::Success, "File programming completed"),
                             0xFFFFFFFFu,
                             1,
                             1},
                      // No image, but its last page is the last one of the flash area.
                      RunEnd{"NonImageFillingTheFlashArea",
                             imageOf(makeImage(completeImageSize - 1)),
                             healthy,
                             {},
                             nullptr,
                             logLine(LogLevel::Success, "File programming completed"),
                             0xFFFFFFFFu,
                             1,
                             1},
                      // Files that could never be written whole leave the instrument as it is.
                      RunEnd{"OneByteMoreThanTheFlashArea",
                             imageOf(makeImage(completeImageSize + 1)),
                             healthy,
                             {},
                             nullptr,
                             logLine(LogLevel::Error, tooLarge("2048001")),
                             0x10,
                             0,
                             0},
                      RunEnd{"SparseFileFarLargerThanTheFlashArea",
                             sparseFileOf(std::uintmax_t{3} << 30),
                             healthy,
                             {},
                             nullptr,
                             logLine(LogLevel::Error, tooLarge("3221225472")),
                             0x10,
                             0,
                             0},
                      RunEnd{"FileThatCannotBeRead",
                             folderInItsPlace,
                             healthy,
                             {},
                             nullptr,
                             logLine(LogLevel::Error, "Programmation failed : Cannot open file"),
                             0x10,
                             0,
                             0}),
    [](const ::testing::TestParamInfo<RunEnd>& info) { return std::string(info.param.name); });

// A file that opens but fails every read (a failing disk, a share whose server has
// gone) is refused before the erase, as one that cannot be opened is.
TEST_F(WorkerTest, FileWhoseEveryReadFailsIsRefusedBeforeTheErase) {
    const std::string mountPoint = (folder / "failing").string();
    std::filesystem::create_directory(mountPoint);
    SlowFileSystem failing(mountPoint, SlowFileSystem::Mode::FailingReads, completeImageSize);
    if (!failing.mounted()) {
        GTEST_SKIP() << "no FUSE mount here: " << failing.failure();
    }
    firmwarePath = failing.filePath();
    connect(healthy);
    runWorker();

    const RunEvent refused = logLine(LogLevel::Error, "Programmation failed : Error in reading file");
    expectInOrder({logLine(LogLevel::Info, "Start programmation"), windowCall(Kind::Flush), refused});
    EXPECT_EQ(logLines().back(), refused);
    EXPECT_GT(failing.readRequests(), 0);
    EXPECT_EQ(window.beepType, 0x10u);
    EXPECT_TRUE(window.beepPending);
    awaitRequestsHandled();
    EXPECT_EQ(instrument->erases(), 0);
    EXPECT_EQ(instrument->upperPackets(), 0);
    EXPECT_EQ(instrument->resets(), 0);
    EXPECT_EQ(window.pagesWritten, 0);
}

// What happens to the run's file after the run has read it, and when. The run reads
// the file once, at its start; whatever happens to it afterwards, the version check
// and the check against the flash area judge, and the instrument gets, the file as
// it was read.
struct FileChange {
    const char* name;
    std::function<void(const std::string& firmwarePath)> change;
};

enum class Moment {
    LogCleared,     // when the log view has been cleared, before the version check
    QuestionUp,     // while the version warning waits for its answer (OK)
    AfterStart,     // after "Start programmation", where the run once checked the file
    DuringErase,    // while the instrument erases
    BeforeThePages, // after the erase, where the run once loaded its pages
};

const char* momentName(Moment moment) {
    switch (moment) {
    case Moment::LogCleared:
        return "WhenTheLogIsCleared";
    case Moment::QuestionUp:
        return "WhileTheQuestionIsUp";
    case Moment::AfterStart:
        return "AfterStartProgrammation";
    case Moment::DuringErase:
        return "DuringTheErase";
    case Moment::BeforeThePages:
        return "BeforeThePages";
    }
    return "?";
}

void PrintTo(const FileChange& fileChange, std::ostream* out) {
    *out << fileChange.name;
}

void PrintTo(Moment moment, std::ostream* out) {
    *out << momentName(moment);
}

// Other bytes than the image's, so that any page of it on the instrument shows.
std::string otherBytes(int32_t size) {
    return std::string(static_cast<std::size_t>(size), '\x5A');
}

void overwrite(const std::string& firmwarePath, const std::string& bytes) {
    std::ofstream out(firmwarePath, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const FileChange replacedByALargerFile{"ReplacedByALargerFile", [](const std::string& firmwarePath) {
                                           // Written beside it and renamed over it, as a build does.
                                           const std::string next = firmwarePath + ".next";
                                           overwrite(next, otherBytes(completeImageSize + pageSize));
                                           std::filesystem::rename(next, firmwarePath);
                                       }};
// For another instrument (id 1234, this one's is 4242), with a patch change only.
const FileChange replacedByAnotherImage{
    "ReplacedByAnotherInstrumentsImage", [](const std::string& firmwarePath) {
        overwrite(firmwarePath, makeImage(completeImageSize, 10209, 1234));
    }};
const FileChange removed{"Removed",
                         [](const std::string& firmwarePath) { std::filesystem::remove(firmwarePath); }};
const FileChange emptied{"Emptied", [](const std::string& firmwarePath) { overwrite(firmwarePath, ""); }};
const FileChange grownInPlace{"GrownInPlace", [](const std::string& firmwarePath) {
                                  std::ofstream out(firmwarePath, std::ios::binary | std::ios::app);
                                  out << otherBytes(pageSize + 1);
                              }};

class FileChangedAfterTheReadingTest : public WorkerTest,
                                       public ::testing::WithParamInterface<std::tuple<FileChange, Moment>> {
};

TEST_P(FileChangedAfterTheReadingTest, InstrumentGetsTheFileAsItWasRead) {
    const auto& [fileChange, moment] = GetParam();
    // A major version change, so that the question is asked.
    const std::string image = makeImage(completeImageSize, 20000, deviceId);
    writeFirmware(image);
    connect(with([](Behaviour& b) { b.eraseDelayMs = 500; }));
    window.answers = {1};

    std::atomic<int> changes{0};
    const auto change = [&] {
        fileChange.change(firmwarePath);
        ++changes;
    };
    std::atomic<bool> changedWhileErasing{false};
    std::atomic<bool> runEnded{false};
    std::thread eraseWatcher;
    switch (moment) {
    case Moment::LogCleared:
        window.onClear = change;
        break;
    case Moment::QuestionUp:
        window.beforeAnswer = change;
        break;
    case Moment::AfterStart:
    case Moment::BeforeThePages:
        window.onFlush = [&, flush = moment == Moment::AfterStart ? 2 : 3](int number) {
            if (number == flush) {
                change();
            }
        };
        break;
    case Moment::DuringErase:
        eraseWatcher = std::thread([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!window.erasing && !runEnded && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (window.erasing) {
                change();
                changedWhileErasing = window.erasing.load();
            }
        });
        break;
    }
    runWorker();
    runEnded = true;
    if (eraseWatcher.joinable()) {
        eraseWatcher.join();
        EXPECT_TRUE(changedWhileErasing) << "the file was not changed during the erase";
    }

    EXPECT_EQ(changes, 1);
    expectInOrder(
        {logLine(LogLevel::Info, "1.02.03 -> 2.00.00"),
         windowCall(Kind::Ask, "Warning : 1.02.03 -> 2.00.00.\nPlease contact VEXA before continuing "
                               "(OK button)."),
         logLine(LogLevel::Info, "Start programmation"), logLine(LogLevel::Info, "Start erase flash"),
         logLine(LogLevel::Success, "File programming completed")});
    EXPECT_EQ(logLines().back(), logLine(LogLevel::Success, "File programming completed"));
    EXPECT_TRUE(instrument->readFlash(InstrumentEmulator::flashStart, completeImageSize) == asBytes(image));
    // Every page once, none past the flash area.
    EXPECT_EQ(instrument->upperPackets(), 4000);
    EXPECT_EQ(instrument->lowerPackets(), 4000);
    EXPECT_EQ(instrument->badPackets(), 0);
    EXPECT_EQ(window.pagesTotal, 4000);
    EXPECT_EQ(window.pagesWritten, 0);
    EXPECT_EQ(window.beepType, 0xFFFFFFFFu);
    EXPECT_TRUE(window.beepPending);
    awaitRequestsHandled();
    EXPECT_EQ(instrument->erases(), 1);
    EXPECT_EQ(instrument->resets(), 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedAfterTheReadingTest,
                         ::testing::Combine(::testing::Values(replacedByALargerFile, replacedByAnotherImage,
                                                              removed, emptied, grownInPlace),
                                            ::testing::Values(Moment::LogCleared, Moment::QuestionUp,
                                                              Moment::AfterStart, Moment::DuringErase,
                                                              Moment::BeforeThePages)),
                         [](const ::testing::TestParamInfo<std::tuple<FileChange, Moment>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    momentName(std::get<1>(info.param));
                         });

struct PacketFailures {
    const char* name;
    int pages;
    int failFirstPackets;
    int failEveryNthPacket;
    bool completes;
    std::vector<int32_t> failedPages; // the index of each "Failed write packet" line, in order
    int upperPackets;
    int lowerPackets;
};

std::vector<int32_t> repeated(int32_t page, int times) {
    return std::vector<int32_t>(times, page);
}

// Page 0 passes, then each page fails its first upper packet once: pages 1 to count.
std::vector<int32_t> onePerPageFrom1(int count) {
    std::vector<int32_t> pages;
    for (int32_t page = 1; page <= count; ++page) {
        pages.push_back(page);
    }
    return pages;
}

class PacketFailureTest : public WorkerTest, public ::testing::WithParamInterface<PacketFailures> {};

TEST_P(PacketFailureTest, RunToleratesOneHundredFailuresInAll) {
    const PacketFailures& failures = GetParam();
    const std::string image = makeImage(failures.pages * pageSize);
    writeFirmware(image);
    connect(with([&](Behaviour& b) {
        b.failFirstPackets = failures.failFirstPackets;
        b.failEveryNthPacket = failures.failEveryNthPacket;
    }));
    runWorker();

    std::vector<int32_t> failedPages;
    const std::string head = "Failed write packet ";
    for (const RunEvent& line : logLines()) {
        if (line.level == LogLevel::Error && line.text.rfind(head, 0) == 0) {
            failedPages.push_back(std::stoi(line.text.substr(head.size())));
        }
    }
    EXPECT_EQ(failedPages, failures.failedPages);
    EXPECT_EQ(instrument->upperPackets(), failures.upperPackets);
    EXPECT_EQ(instrument->lowerPackets(), failures.lowerPackets);
    EXPECT_EQ(window.pagesWritten, 0);
    EXPECT_EQ(window.pagesTotal, failures.pages);

    const std::vector<RunEvent> lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    if (failures.completes) {
        EXPECT_EQ(lines.back(), logLine(LogLevel::Success, "File programming completed"));
        EXPECT_TRUE(instrument->readFlash(InstrumentEmulator::flashStart, failures.pages * pageSize) ==
                    asBytes(image));
        awaitRequestsHandled();
        EXPECT_EQ(instrument->resets(), 1);
    } else {
        EXPECT_EQ(lines.back(), logLine(LogLevel::Error, "Programmation failed"));
        EXPECT_EQ(lines[lines.size() - 2],
                  logLine(LogLevel::Error, head + std::to_string(failures.failedPages.back())));
        awaitRequestsHandled();
        EXPECT_EQ(instrument->resets(), 0);
        EXPECT_FALSE(window.beepPending);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PacketFailureTest,
    ::testing::Values(PacketFailures{"HundredOnOnePage", 2, 100, 0, true, repeated(0, 100), 102, 2},
                      PacketFailures{"HundredAndOneOnOnePage", 2, 101, 0, false, repeated(0, 101), 101, 0},
                      // Every third packet fails: the count runs over the pages and is never reset.
                      PacketFailures{"HundredAcrossPages", 101, 0, 3, true, onePerPageFrom1(100), 201, 101},
                      PacketFailures{"HundredAndOneAcrossPages", 102, 0, 3, false, onePerPageFrom1(101), 202,
                                     101},
                      // Every fourth packet is a lower one: its page is sent again from the upper packet.
                      PacketFailures{"LowerPacketsFail", 3, 0, 4, true, {1, 2}, 5, 5}),
    [](const ::testing::TestParamInfo<PacketFailures>& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    std::optional<int32_t> deviceId;
    std::optional<int32_t> deviceVersion;
    int32_t fileVersion; // 0: the file holds no version
    bool skipVersionWarnings;
    std::deque<int> answers;
    std::optional<std::string> versionLine;
    std::string warning; // "" for none
    int versionQueries;
};

class VersionCheckTest : public WorkerTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheckTest, LogsTheVersionsAndWarnsBeforeMajorOrMinorChanges) {
    const VersionCase& check = GetParam();
    writeFirmware(makeImage(completeImageSize, check.fileVersion, deviceId));
    // A failing erase ends the run soon after the warning, without writing pages.
    connect(with([&](Behaviour& b) {
        b.version = check.deviceVersion;
        b.id = check.deviceId;
        b.eraseStatus = 0xFF;
    }));
    window.skipVersionWarnings = check.skipVersionWarnings;
    window.answers = check.answers;
    runWorker();

    std::vector<RunEvent> beforeFirstFlush;
    for (const RunEvent& event : window.events) {
        if (event.kind == Kind::Flush) {
            break;
        }
        if (event.kind == Kind::Log && event.level == LogLevel::Info) {
            beforeFirstFlush.push_back(event);
        }
    }
    if (check.versionLine) {
        EXPECT_EQ(beforeFirstFlush, std::vector<RunEvent>{logLine(LogLevel::Info, *check.versionLine)});
    } else {
        EXPECT_TRUE(beforeFirstFlush.empty());
    }
    if (check.warning.empty()) {
        EXPECT_EQ(countOf(window.events, Kind::Ask), 0);
    } else {
        EXPECT_EQ(countOf(window.events, Kind::Ask), 1);
        expectInOrder({windowCall(Kind::Flush), logLine(LogLevel::Warning, check.warning),
                       windowCall(Kind::Ask, check.warning + " (OK button).")});
    }
    // Every answer but Cancel goes on.
    expectInOrder(
        {logLine(LogLevel::Info, "Start programmation"), logLine(LogLevel::Info, "Start erase flash")});
    EXPECT_EQ(instrument->versionQueries(), check.versionQueries);
}

const std::string minorWarning =
    "Warning : 1.02.03 -> 1.03.00\nCaution formatting. Please recover all your data before continuing";
const std::string majorWarning = "Warning : 1.02.03 -> 2.00.00.\nPlease contact VEXA before continuing";

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheckTest,
    ::testing::Values(
        VersionCase{"PatchOnly", deviceId, 10203, 10209, false, {}, "1.02.03 -> 1.02.09", "", 1},
        VersionCase{"MinorChangeConfirmed",
                    deviceId,
                    10203,
                    10300,
                    false,
                    {1},
                    "1.02.03 -> 1.03.00",
                    minorWarning,
                    1},
        VersionCase{"MajorChangeOtherAnswer",
                    deviceId,
                    10203,
                    20000,
                    false,
                    {7},
                    "1.02.03 -> 2.00.00",
                    majorWarning,
                    1},
        VersionCase{"MajorAcrossDigitCounts",
                    deviceId,
                    99999,
                    100000,
                    false,
                    {},
                    "9.99.99 -> 10.00.00",
                    "Warning : 9.99.99 -> 10.00.00.\nPlease contact VEXA before continuing",
                    1},
        VersionCase{"DeviceVersionTooShortToSplit",
                    deviceId,
                    9999,
                    10203,
                    false,
                    {},
                    " -> 1.02.03",
                    "Warning :  -> 1.02.03.\nPlease contact VEXA before continuing",
                    1},
        VersionCase{"DeviceVersionFourOrLess", deviceId, 4, 20000, false, {}, " -> 2.00.00", "", 1},
        VersionCase{
            "OperatorModeSkipsWarnings", deviceId, 10203, 20000, true, {}, "1.02.03 -> 2.00.00", "", 1},
        VersionCase{"NoDeviceId", std::nullopt, 10203, 20000, false, {}, " -> 2.00.00", "", 0},
        VersionCase{
            "DeviceWithoutVersion", deviceId, std::nullopt, 20000, false, {}, "New version 2.00.00", "", 1},
        VersionCase{"FileWithoutVersion", deviceId, 10203, 0, false, {}, std::nullopt, "", 1}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

struct IdCase {
    const char* name;
    int32_t fileId; // 0: the file holds no id
    std::optional<int32_t> deviceId;
    bool refused;
};

class DeviceIdTest : public WorkerTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DeviceIdTest, OnlyAFileIdFrom1000UpAgainstAnotherDeviceIdIsRefused) {
    writeFirmware(makeImage(completeImageSize, 10203, GetParam().fileId));
    connect(with([](Behaviour& b) {
        b.id = GetParam().deviceId;
        b.eraseStatus = 0xFF;
    }));
    runWorker();
    const bool refused =
        logLines().back() == logLine(LogLevel::Error, "Firmware version not compatible with your device");
    EXPECT_EQ(refused, GetParam().refused);
    EXPECT_EQ(instrument->erases(), GetParam().refused ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, DeviceIdTest,
    ::testing::Values(IdCase{"Different", 1234, 4321, true}, IdCase{"Same", 1234, 1234, false},
                      IdCase{"FileIdOf1000", 1000, 4321, true}, IdCase{"FileIdBelow1000", 999, 4321, false},
                      IdCase{"FileWithoutId", 0, 4321, false},
                      IdCase{"DeviceWithoutId", 1234, std::nullopt, false}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

} // namespace
