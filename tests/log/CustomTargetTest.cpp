// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/CustomTarget.h"
#include "log/LogFacade.h"

#include "platform/runtime/SimulatedRuntime.h"
#include "support/TextFile.h"
#include "util/LaunchParameters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kivora::log;
using kivora::runtime::SimulatedRuntime;
using kivora::test::readTextFile;

namespace {

// Checks the log file target through real files in the storage directory of a simulated runtime,
// whose clock makes names, headers and timestamps predictable. A logger passes a line to the
// facade, the facade to the target, and the target writes it to the dated file and, if threshold,
// tag and receiver allow, to the function log. The tests cover opening and reopening, retention by
// age, exit, failing or full storage, masked passwords and file permissions. The file is opened by
// the first line and not by installing the target, so whatever shapes its path or header must be
// set before that line.
QString logsDir(const SimulatedRuntime& rt) { return QDir(rt.storageDirectory()).filePath(QStringLiteral("logs")); }

// A facade with the target installed, as the shell sets it up.
struct Fixture {
    SimulatedRuntime rt;
    LogFacade facade{rt.clock()};
    CustomTarget target{rt};
    QStringList received;
    Fixture()
    {
        facade.setTarget(&target);
        // This can still be set after the target is installed, because the header that prints it
        // is written only with the first line.
        rt.mutableAppInfo().publisherId = QStringLiteral("pub.example");
    }
    // Sets both halves the function log needs: with only a threshold or only a receiver, nothing
    // is delivered.
    void listen(LogThreshold threshold)
    {
        target.setMinFunctionLevel(threshold);
        target.setLogFunction([this](const QString& line) { received << line; });
    }
};

} // namespace

TEST(CustomTargetFile, FirstLineOpensTheDatedFileWithTwoHeaderLines)
{
    Fixture f;
    EXPECT_TRUE(f.target.currentFilePath().isEmpty());
    Logger(f.facade, QStringLiteral("KivoraVideo")).info(QStringLiteral("Resolution: {0}x{1}"), {1080, 1920});
    const QString path = QDir(logsDir(f.rt)).filePath(QStringLiteral("TolmakAppLog.20260314.log"));
    EXPECT_EQ(f.target.currentFilePath(), path);
    // The header prints date and time without padding, so 09:05:03.007 becomes 9:5:3.7, while the
    // stamp of each line is padded to fixed width.
    EXPECT_EQ(readTextFile(path),
              QStringLiteral("#Date: 2026-3-14 9:5:3.7\n"
                             "KivoraVideo version: 1.0.0 running in Qt LNX 6.4.2, publisherID: pub.example\n"
                             "09:05:03.007 [INFO] KivoraVideo: Resolution: 1080x1920\n"));
}

TEST(CustomTargetFile, TwoRunsOnOneDayAppendEachWithItsHeader)
{
    SimulatedRuntime rt;
    // Facade and target are rebuilt in each round to stand for a new run, while the runtime stays,
    // so both rounds share one storage directory and one day. The minute added in between gives
    // the second header 9:6:3.7.
    for (int run = 0; run < 2; ++run) {
        LogFacade facade(rt.clock());
        CustomTarget target(rt);
        facade.setTarget(&target);
        Logger(facade, QStringLiteral("A")).debug(QStringLiteral("run {0}"), {run});
        rt.advance(60'000);
    }
    const QString text = readTextFile(QDir(logsDir(rt)).filePath(QStringLiteral("TolmakAppLog.20260314.log")));
    EXPECT_EQ(text.count(QStringLiteral("#Date: ")), 2);
    // The second header follows directly on the last line of the first run: the file was appended
    // to, not truncated.
    EXPECT_TRUE(text.contains(QStringLiteral("09:05:03.007 [DEBUG] A: run 0\n#Date: 2026-3-14 9:6:3.7\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("09:06:03.007 [DEBUG] A: run 1\n")));
}

TEST(CustomTargetFile, ARunPastMidnightKeepsItsFileAndAVanishedFileIsReopened)
{
    // One second before midnight at a fixed offset of one hour, so the result does not depend on
    // the time zone of the machine. Advancing by 2000 ms leads to 00:00:01.000 on the next day.
    SimulatedRuntime rt(kivora::runtime::SimulatedTime::DEFAULT_MONOTONIC_START_MS,
                        QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59), QTimeZone(3600)));
    LogFacade facade(rt.clock());
    CustomTarget target(rt);
    facade.setTarget(&target);
    Logger log(facade, QStringLiteral("A"));
    log.info(QStringLiteral("before"));
    const QString first = target.currentFilePath();
    rt.advance(2000);
    log.info(QStringLiteral("after midnight"));
    // The date in the name is taken when the file is opened, not for each line, so a run that
    // crosses midnight stays in one file.
    EXPECT_EQ(target.currentFilePath(), first);
    // With the file gone, the next line has to open one again, and now the name and the header
    // take the new date.
    ASSERT_TRUE(QFile::remove(first));
    log.info(QStringLiteral("after removal"));
    EXPECT_TRUE(target.currentFilePath().endsWith(QStringLiteral("TolmakAppLog.20260315.log")));
    const QString text = readTextFile(target.currentFilePath());
    EXPECT_TRUE(text.startsWith(QStringLiteral("#Date: 2026-3-15 0:0:1.0\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("00:00:01.000 [INFO] A: after removal\n")));
}

TEST(CustomTargetRetention, ExactlyFiveDaysStaysOneMillisecondMoreGoes)
{
    SimulatedRuntime rt;
    QDir().mkpath(logsDir(rt));
    // The name does not look like a log file on purpose: entries in the folder are removed by age,
    // whatever they are called.
    const QString old = QDir(logsDir(rt)).filePath(QStringLiteral("not-a-log-name.txt"));
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The creation time comes from the real file system, so the simulated clock is set relative to
    // it and not the other way round.
    const QDateTime created = CustomTarget::entryCreationTime(QFileInfo(old));
    ASSERT_TRUE(created.isValid());
    constexpr qint64 FIVE_DAYS_MS = 5LL * 24 * 3600 * 1000;

    // An age of exactly 432,000,000 ms is still within the limit. The test below adds a single
    // millisecond to cross it.
    rt.time().setWallClock(created.toMSecsSinceEpoch() + FIVE_DAYS_MS);
    {
        LogFacade facade(rt.clock());
        CustomTarget target(rt);
        facade.setTarget(&target);
        Logger(facade, QStringLiteral("A")).info(QStringLiteral("x"));
    }
    EXPECT_TRUE(QFile::exists(old));

    rt.time().setWallClock(created.toMSecsSinceEpoch() + FIVE_DAYS_MS + 1);
    {
        // A fresh target is needed here: its first line opens the log file, and the old entry is
        // gone afterwards. The file just opened has to survive the same clean-up.
        LogFacade facade(rt.clock());
        CustomTarget target(rt);
        facade.setTarget(&target);
        Logger(facade, QStringLiteral("A")).info(QStringLiteral("x"));
        EXPECT_TRUE(QFile::exists(target.currentFilePath()));
    }
    EXPECT_FALSE(QFile::exists(old));
}

TEST(CustomTargetRetention, AgeCountsFromBirthWhereTheFileSystemRecordsIt)
{
    SimulatedRuntime rt;
    QDir().mkpath(logsDir(rt));
    const QString entry = QDir(logsDir(rt)).filePath(QStringLiteral("TolmakAppLog.20200101.log"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime now = QDateTime::currentDateTime();
    // Only the modification time is moved back 30 days; the birth time, where there is one,
    // remains the present. The name says 2020, which must not count towards the age either.
    ASSERT_TRUE(file.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime));
    file.close();
    // The simulated clock is set to the real time because the times of the entry come from the
    // real system.
    rt.time().setWallClock(now.toMSecsSinceEpoch());
    LogFacade facade(rt.clock());
    CustomTarget target(rt);
    facade.setTarget(&target);
    Logger(facade, QStringLiteral("A")).info(QStringLiteral("x"));
    if (QFileInfo(entry).birthTime().isValid())
        EXPECT_TRUE(QFile::exists(entry)) << "born now, modified 30 days ago: stays";
    else
        EXPECT_FALSE(QFile::exists(entry)) << "no birth time: the modification time counts";
}

TEST(CustomTargetFunctionLog, ThresholdTagAndReceiverDecide)
{
    Fixture f;
    Logger component(f.facade, QStringLiteral("VideoComponent"));
    Logger controller(f.facade, QStringLiteral("VideoVisitController"));

    // First a receiver without a threshold, then a threshold without a receiver; even a fatal line
    // gets through in neither case.
    f.target.setLogFunction([&f](const QString& line) { f.received << line; });
    component.fatal(QStringLiteral("receiver but no threshold"));
    f.target.setLogFunction({});
    f.target.setMinFunctionLevel(LogThreshold::Debug);
    component.fatal(QStringLiteral("threshold but no receiver"));
    EXPECT_TRUE(f.received.isEmpty());

    // At Info the debug line is held back, while warn and info pass. The controller's fatal line
    // is held back as well, because its logger name carries no function log tag.
    f.listen(LogThreshold::Info);
    component.debug(QStringLiteral("debug {0}"), {1});
    component.warn(QStringLiteral("warn {0}"), {2});
    component.info(QStringLiteral("info"));
    controller.fatal(QStringLiteral("untagged"));
    f.target.setMinFunctionLevel(LogThreshold::None);
    component.fatal(QStringLiteral("none admits nothing"));
    f.target.setMinFunctionLevel(LogThreshold::Debug);
    component.debug(QStringLiteral("debug admits all"));
    EXPECT_EQ(f.received, (QStringList{QStringLiteral("[WARN] warn 2"), QStringLiteral("[INFO] info"),
                                       QStringLiteral("[DEBUG] debug admits all")}));
    // Every line reached the file, whatever the function log did.
    EXPECT_EQ(readTextFile(f.target.currentFilePath()).count(QLatin1Char('\n')), 2 + 8);
}

TEST(CustomTargetExit, AfterExitingLinesReachOnlyTheReceiverAndNoFileIsReopened)
{
    Fixture f;
    f.listen(LogThreshold::Debug);
    Logger component(f.facade, QStringLiteral("VideoComponent"));
    component.info(QStringLiteral("before"));
    // Kept now, because the target reports an empty path once it is exiting.
    const QString path = f.target.currentFilePath();
    int completions = 0;
    // Connected after the first line, so only "flushed" is counted. The count must still be 1 at
    // the end, which shows that lines logged after exiting no longer signal completion.
    QObject::connect(&f.target, &CustomTarget::complete, [&] { ++completions; });
    component.info(QStringLiteral("flushed"));
    EXPECT_EQ(completions, 1);

    EXPECT_TRUE(f.rt.lifecycle().notifyExiting());
    EXPECT_TRUE(f.target.exiting());
    EXPECT_TRUE(f.target.currentFilePath().isEmpty());
    component.info(QStringLiteral("after"));
    EXPECT_EQ(f.received.last(), QStringLiteral("[INFO] after"));
    EXPECT_FALSE(readTextFile(path).contains(QStringLiteral("after")));
    // Removing the file would make a running target open a new one with the next line. An exiting
    // target must not do so.
    ASSERT_TRUE(QFile::remove(path));
    component.info(QStringLiteral("still after"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(completions, 1);
}

TEST(CustomTargetFailure, UnwritableStorageLeavesTheFunctionLogWorking)
{
    Fixture f;
    // The storage directory lies under a regular file, so "logs/" cannot be made.
    const QString blocker = QDir(f.rt.storageDirectory()).filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Changed before the first line, since that line is what tries to create the folder and open
    // the file.
    f.rt.mutableAppInfo().storageDirectory = blocker + QStringLiteral("/inner");
    f.listen(LogThreshold::Debug);
    Logger component(f.facade, QStringLiteral("VideoComponent"));
    component.error(QStringLiteral("one"));
    component.error(QStringLiteral("two"));
    EXPECT_TRUE(f.target.currentFilePath().isEmpty());
    EXPECT_EQ(f.received, (QStringList{QStringLiteral("[ERROR] one"), QStringLiteral("[ERROR] two")}));
}

// The process may write files up to a number of bytes while this lives: a
// write past it stops there, as on a full disk, and the next one fails.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, so no write can hit the limit while the
    // default action would still end the process.
    explicit FileSizeLimit(qint64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // Past the limit the kernel sends SIGXFSZ, which would end the process.
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved values so that only the soft limit changes. The hard limit stays
        // as it was, which lets the destructor raise the soft limit again without privileges.
        rlimit limit = _saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit is lifted first, and only then may the signal act
        // again.
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _saved{};
    void (*_handler)(int) = nullptr;
};

TEST(CustomTargetFullDisk, ALineThatCannotBeWrittenWholeIsTakenBackAndTheNextOneSaysHowManyWereLost)
{
    Fixture f;
    Logger log(f.facade, QStringLiteral("A"));
    log.info(QStringLiteral("first"));
    const QString path = f.target.currentFilePath();
    const QString before = readTextFile(path);
    const qint64 size = QFileInfo(path).size();
    {
        // Room for 40 bytes more: a short line alone fits, not with the notice ahead of it.
        FileSizeLimit limit(size + 40);
        log.info(QString(200, QLatin1Char('x')));
        // The part of the long line that did fit must have been cut off again, leaving the size as
        // it was before.
        EXPECT_EQ(QFileInfo(path).size(), size);
        // This line takes 25 bytes and would fit in the 40 by itself. The notice about the lost
        // line has to precede it and takes 85, so this line is lost too, and the count reaches 3
        // with the next one.
        log.info(QStringLiteral("y"));
        log.info(QString(100, QLatin1Char('z')));
        EXPECT_EQ(readTextFile(path), before);
    }
    // With the limit gone, the notice is written once, ahead of the first line that fits; "again"
    // follows without another.
    log.info(QStringLiteral("after"));
    log.info(QStringLiteral("again"));
    EXPECT_EQ(readTextFile(path),
              before + QStringLiteral("09:05:03.007 [WARN] CustomTarget: 3 log lines lost: the log file could not take "
                                      "them\n09:05:03.007 [INFO] A: after\n09:05:03.007 [INFO] A: again\n"));
}

TEST(CustomTargetFullDisk, AFileWhoseHeaderDoesNotFitIsOpenedAfreshWithIt)
{
    Fixture f;
    Logger log(f.facade, QStringLiteral("A"));
    {
        // The first header line takes 25 bytes, so a limit of 30 cuts the header within its second
        // line.
        FileSizeLimit limit(30);
        log.info(QStringLiteral("lost"));
    }
    log.info(QStringLiteral("kept"));
    const QString text = readTextFile(QDir(logsDir(f.rt)).filePath(QStringLiteral("TolmakAppLog.20260314.log")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("#Date: 2026-3-14 9:5:3.7\n"))) << text.toStdString();
    // A single date line shows that the partial header was not left in the file when it was opened
    // again.
    EXPECT_EQ(text.count(QStringLiteral("#Date: ")), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("09:05:03.007 [WARN] CustomTarget: 1 log lines lost: the log file could "
                                             "not take them\n09:05:03.007 [INFO] A: kept\n")))
        << text.toStdString();
}

// A real full file system: a small tmpfs mounted over "logs/" (as root only).
TEST(CustomTargetFullDisk, OnAFullFileSystemTheFileEndsWithAWholeLine)
{
    Fixture f;
    const QString logs = logsDir(f.rt);
    // The folder must exist before the first line is logged, because it serves as the mount point.
    ASSERT_TRUE(QDir().mkpath(logs));
    // The mount is attempted only as root, and its failure skips the test as well, for example
    // where a container forbids it.
    if (geteuid() != 0 || mount("tmpfs", logs.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Declared after the fixture and so destroyed before it. The lazy unmount succeeds even if a
    // file below the folder is still open at that moment.
    struct Unmount {
        QByteArray where;
        ~Unmount() { umount2(where.constData(), MNT_DETACH); }
    } unmount{logs.toLocal8Bit()};
    // A filler takes most of the room; removing it later makes room again.
    const QString filler = QDir(logs).filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 48 of the 64 KiB are taken, leaving room for some of the 40 lines of about 1000
        // characters each, but not for all of them.
        file.write(QByteArray(48 * 1024, 'f'));
    }
    Logger log(f.facade, QStringLiteral("A"));
    const QString line(1000, QLatin1Char('l'));
    for (int i = 0; i < 40; ++i) {
        log.info(QStringLiteral("{0} {1}"), {i, line});
        // Checked after each line, including those that no longer fit: a partly written line would
        // leave the file without its final newline.
        ASSERT_TRUE(readTextFile(f.target.currentFilePath()).endsWith(QLatin1Char('\n'))) << "line " << i;
    }
    const QString full = readTextFile(f.target.currentFilePath());
    const QStringList lines = full.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // The two header lines are skipped, and each remaining line must carry its own index. The file
    // thus holds the first lines without a gap, and everything after them was lost.
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], QStringLiteral("09:05:03.007 [INFO] A: %1 ").arg(i) + line);
    const qsizetype kept = lines.size();
    // Guards the test itself: some lines must have been written and some lost, or the full file
    // system was never met.
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, 40);
    ASSERT_TRUE(QFile::remove(filler));
    log.info(QStringLiteral("after"));
    EXPECT_EQ(readTextFile(f.target.currentFilePath()),
              full + QStringLiteral("09:05:03.007 [WARN] CustomTarget: %1 log lines lost: the log file could not "
                                    "take them\n09:05:03.007 [INFO] A: after\n")
                         .arg(40 - kept));
}

TEST(CustomTargetPassword, AMaskedLaunchUriNeverPutsThePasswordInALine)
{
    Fixture f;
    f.listen(LogThreshold::Debug);
    // The password contains %26, which decodes to an ampersand. It therefore exists in an encoded
    // and a decoded form, and neither may reach a log.
    const QString secret = QStringLiteral("S3cr%26t-value");
    const QString uri = QStringLiteral("kivora://h/a/?protocol=https&visitorLogin=ann&visitorPassword=") + secret;
    Logger shell(f.facade, QStringLiteral("KivoraVideo"));
    shell.debug(QStringLiteral("onInvoke with event arguments {0}"), {kivora::util::maskPassword(uri)});
    const auto parsed = kivora::util::LaunchParameters::parse(uri);
    ASSERT_TRUE(parsed);
    Logger component(f.facade, QStringLiteral("VideoComponent"));
    // Logs both routes by which the password could get out: the parsed parameters as text and the
    // masked address.
    component.debug(QStringLiteral("{0} {1}"), {parsed->toString(), kivora::util::maskPassword(uri)});
    // Only the component's line arrives here, since the shell's logger name has no function log
    // tag. The shell's line is checked through the file.
    ASSERT_EQ(f.received.size(), 1);
    const QString file = readTextFile(f.target.currentFilePath());
    // The last needle is the part before the ampersand; it would catch a mask that mistakes the
    // decoded character for the end of the value.
    for (const QString& needle : {secret, QStringLiteral("S3cr&t-value"), QStringLiteral("S3cr")}) {
        EXPECT_FALSE(file.contains(needle));
        EXPECT_FALSE(f.received.join(QLatin1Char('\n')).contains(needle));
    }
    EXPECT_TRUE(file.contains(QStringLiteral("visitorPassword=********")));
}

// The files name the visitor's visit: only the visitor may read them, new
// or left by an earlier run under a looser umask.
TEST(CustomTargetFile, FilesAreTheOwnersAloneInAFolderOfTheOwnersAlone)
{
    // Qt reports the rights of the owner and those of the current user as separate flags, so both
    // sets are needed for an exact comparison.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const auto ownerFolder = ownerOnly | QFile::ExeOwner | QFile::ExeUser;
    for (const bool earlierRun : {false, true}) {
        SimulatedRuntime rt;
        const QString path = QDir(logsDir(rt)).filePath(QStringLiteral("TolmakAppLog.20260314.log"));
        // Prepares what an earlier run could have left: a file of mode 0644 in a folder of mode
        // 0755. The target must narrow them to 0600 and 0700, the same modes it gives new ones.
        if (earlierRun) {
            ASSERT_TRUE(QDir().mkpath(logsDir(rt)));
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            const auto open = QFile::ReadOther | QFile::ReadGroup;
            ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | open));
            ASSERT_TRUE(QFile::setPermissions(logsDir(rt), ownerFolder | open | QFile::ExeGroup | QFile::ExeOther));
        }
        LogFacade facade(rt.clock());
        CustomTarget target(rt);
        facade.setTarget(&target);
        Logger(facade, QStringLiteral("A")).info(QStringLiteral("a line"));
        ASSERT_EQ(target.currentFilePath(), path);
        EXPECT_EQ(QFileInfo(path).permissions(), ownerOnly) << "earlier run: " << earlierRun;
        EXPECT_EQ(QFileInfo(logsDir(rt)).permissions(), ownerFolder) << "earlier run: " << earlierRun;
    }
}
