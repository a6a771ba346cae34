// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

namespace kivora::runtime {

// The exit statuses of every program of the system.
struct ExitStatus {
    static constexpr int DONE = 0;
    static constexpr int FAILED = 1;
    // An unknown option, a missing or bad value, a missing argument.
    static constexpr int USAGE = 2;
};

// The version of this build: the project's version, from the build.
QString programVersion();

// An option that takes a whole number from min to max.
struct NumberOption {
    QString name;
    QString valueName;
    QString description;
    qint64 min = 0;
    qint64 max = 0;

    QCommandLineOption option() const;
    // The number given (the last one when given twice), nothing when the
    // option is absent, or "--NAME takes MIN to MAX, not TEXT".
    Expected<std::optional<qint64>, QString> read(const QCommandLineParser& parser) const;
};

// A whole number of decimal digits (a "-" before them allowed) from min to
// max; nothing otherwise.
std::optional<qint64> wholeNumber(const QString& text, qint64 min, qint64 max);

// A program's command line on QCommandLineParser, with --help and --version,
// and help text of one form for every program: a "Usage:" line, the
// description, the options by group, the program's sections, and the exit
// statuses. It needs no application object, so a program reads its
// arguments before it makes one. A word after one dash is a long option
// ("-platform"); "-h" is --help.
class CommandLine {
public:
    enum class Outcome { Run, Help, Version, Usage };

    // program: the name the help and the errors show ("kivora-check visit");
    // synopsis: what follows it on the "Usage:" line.
    CommandLine(QString program, QString synopsis, QString description);

    // The options and entries added from here on are shown under heading
    // (at first: "Options").
    void beginGroup(const QString& heading);
    void addOption(const QCommandLineOption& option);
    void addOption(const NumberOption& option) { addOption(option.option()); }
    // A line of the help laid out as an option's: an argument, a variable.
    void addEntry(const QString& text, const QString& description);
    // Qt's own options of a GUI program (-platform NAME, -display DISPLAY, ...):
    // accepted, kept for qtArguments(), and named in the help.
    void acceptQtOptions();
    // Text shown after the options as it stands (its own heading and indentation).
    void addSection(const QString& text);
    // Everything after the first argument that is not an option is left to
    // it, as a command's arguments.
    void stopAtFirstPositional();

    // arguments without the program's name.
    Outcome parse(const QStringList& arguments);
    const QCommandLineParser& parser() const { return _parser; }
    QStringList positionalArguments() const { return _parser.positionalArguments(); }
    // Why parse() gave Outcome::Usage.
    QString error() const { return _error; }
    // Qt's options as they were given, each with its value, for the application object.
    QStringList qtArguments() const;

    QString helpText() const;
    // "PROGRAM VERSION" on the first line.
    QString versionText() const;
    // For an outcome other than Run: the help or the version on out (DONE),
    // or the error on err (USAGE).
    int answer(Outcome outcome, QTextStream& out, QTextStream& err) const;
    // Writes "PROGRAM: message" and where the help is to err; returns USAGE.
    int usageError(const QString& message, QTextStream& err) const;

private:
    struct Entry {
        QString text;
        QString description;
    };
    struct Group {
        QString heading;
        QList<Entry> entries;
    };
    QString _program;
    QString _synopsis;
    QString _description;
    QCommandLineParser _parser;
    QCommandLineOption _help;
    QCommandLineOption _version;
    QList<Group> _groups;
    QList<QCommandLineOption> _qtOptions;
    QStringList _sections;
    QString _error;
};

// Arguments for Qt's application object, which keeps references to its argc
// and argv: they stay valid while this lives.
class ApplicationArguments {
public:
    // programPath: argv[0] as the program was started.
    ApplicationArguments(const char* programPath, const QStringList& arguments);
    ApplicationArguments(const ApplicationArguments&) = delete;
    ApplicationArguments& operator=(const ApplicationArguments&) = delete;

    int& argc() { return _argc; }
    char** argv() { return _pointers.data(); }

private:
    std::vector<QByteArray> _bytes;
    std::vector<char*> _pointers;
    int _argc = 0;
};

} // namespace kivora::runtime
