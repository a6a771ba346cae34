// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// Third-party RTMP peers for the interop tests: an nginx with the RTMP module
// on a loopback port of our choosing, the ffmpeg and ffprobe programs, and a
// reader for the FLV files that ffmpeg makes.

#include "support/RtmpTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace kivora::testing {

// The generated configuration loads the module from this fixed path. Where it isn't installed
// nginx exits at once, the port never opens and start() returns false.
inline constexpr const char* NGINX_RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

// Stops a child process, politely first.
inline void stopProcess(QProcess& p)
{
    // Lets callers stop a process without knowing whether it has already ended, or stop it twice.
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 10'000)) {
        // Used only after ten seconds without a reaction to terminate(). The wait that follows
        // collects the process, so the QProcess isn't destroyed while it still runs.
        p.kill();
        p.waitForFinished(10'000);
    }
}

// Waits until something accepts TCP connections on the loopback port.
inline bool waitForListener(quint16 port)
{
    // Each try uses a new socket and waits up to half a second; the connection is dropped again as
    // soon as the try ends.
    return waitFor([port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(500);
    });
}

// nginx with one live application "live", as a child process.
class NginxRtmp {
public:
    NginxRtmp() : _port(freeLoopbackPort())
    {
        // nginx doesn't create the directory of its error log, so it has to exist before the
        // start.
        QDir(_dir.path()).mkpath(QStringLiteral("logs"));
        QFile conf(_dir.filePath(QStringLiteral("nginx.conf")));
        conf.open(QIODevice::WriteOnly);
        // The call with two strings fills %1 and %2 in one pass; the port then takes %3, the
        // lowest marker left.
        conf.write(QStringLiteral("load_module %1;\n"
                                  "worker_processes 1;\n"
                                  "error_log %2/logs/error.log info;\n"
                                  "pid %2/nginx.pid;\n"
                                  "events { worker_connections 64; }\n"
                                  "rtmp {\n"
                                  "  server {\n"
                                  "    listen 127.0.0.1:%3;\n"
                                  "    chunk_size 4096;\n"
                                  "    application live { live on; }\n"
                                  "  }\n"
                                  "}\n")
                       .arg(QString::fromLatin1(NGINX_RTMP_MODULE), _dir.path())
                       .arg(_port)
                       .toUtf8());
        conf.close();
    }
    ~NginxRtmp() { stopProcess(_process); }

    bool start()
    {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral("nginx"), {QStringLiteral("-p"), _dir.path(), QStringLiteral("-e"),
                                                 _dir.filePath(QStringLiteral("logs/error.log")), QStringLiteral("-c"),
                                                 _dir.filePath(QStringLiteral("nginx.conf")), QStringLiteral("-g"),
                                                 QStringLiteral("daemon off;")});
        return _process.waitForStarted(10'000) && waitForListener(_port);
    }
    quint16 port() const { return _port; }
    QString url(const QString& path) const { return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(_port).arg(path); }
    QString log() const
    {
        QFile f(_dir.filePath(QStringLiteral("logs/error.log")));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()) + QString::fromUtf8(const_cast<QProcess&>(_process).readAll());
    }

private:
    // Declared before the process, so the directory is removed last, after nginx has stopped.
    QTemporaryDir _dir;
    quint16 _port;
    QProcess _process;
};

// Three seconds of H.264 (a key frame each second) and Speex in an FLV file.
inline bool makeTestFlv(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"),
                                            QStringLiteral("-loglevel"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-y"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("testsrc=size=320x240:rate=15"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:sample_rate=16000"),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-tune"),
                                            QStringLiteral("zerolatency"),
                                            QStringLiteral("-g"),
                                            QStringLiteral("15"),
                                            QStringLiteral("-c:a"),
                                            QStringLiteral("libspeex"),
                                            QStringLiteral("-ar"),
                                            QStringLiteral("16000"),
                                            QStringLiteral("-t"),
                                            QStringLiteral("3"),
                                            path});
    return ffmpeg.waitForFinished(120'000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

struct FlvTag {
    std::uint8_t type = 0; // 8 audio, 9 video, 18 script data
    std::uint32_t timestamp = 0;
    QByteArray body;
};

// The tags of an FLV file, in file order; empty when it is not one.
inline std::vector<FlvTag> readFlv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    if (data.size() < 13 || !data.startsWith("FLV"))
        return {};
    const auto u8 = [&](qsizetype at) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(data.at(at))); };
    std::vector<FlvTag> tags;
    // Skips the 9-byte file header and the 4-byte size field that precedes the first tag.
    qsizetype at = 13;
    while (at + 11 <= data.size()) {
        const std::uint32_t size = (u8(at + 1) << 16) | (u8(at + 2) << 8) | u8(at + 3);
        // The low 24 bits come first, high byte leading, and the top 8 bits follow in a fourth
        // byte: 00 03 E8 and then 00 is 1000 ms.
        const std::uint32_t ts = (u8(at + 7) << 24) | (u8(at + 4) << 16) | (u8(at + 5) << 8) | u8(at + 6);
        // A tag that is cut short ends the list, and the whole tags before it are kept.
        if (at + 11 + static_cast<qsizetype>(size) + 4 > data.size())
            break;
        tags.push_back({static_cast<std::uint8_t>(u8(at)), ts, data.mid(at + 11, size)});
        // Steps over the 11-byte tag header, the body and the 4-byte size after it: a 100-byte
        // body moves the position by 115.
        at += 11 + static_cast<qsizetype>(size) + 4;
    }
    return tags;
}

} // namespace kivora::testing
