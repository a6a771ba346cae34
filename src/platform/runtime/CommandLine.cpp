// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/CommandLine.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace kivora::runtime {

namespace {

// Registers options with Qt's parser and, beside that, as entries of the current group from which
// the help is laid out. Options, groups and sections are added first; parse then turns the
// arguments into an outcome, and answer prints what that outcome calls for. Later queries,
// qtArguments among them, read what the last parse left in the parser. ApplicationArguments turns
// such a list into the argc and argv that Qt's application object needs.
constexpr qsizetype LINE_WIDTH = 79;
// The widest option text that still has its description beside it.
constexpr qsizetype MAX_OPTION_COLUMN = 30;

// Qt's own options of a GUI application (QGuiApplication and the X11
// platform), with whether each takes a value after it.
constexpr std::pair<const char*, bool> QT_OPTIONS[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"reverse", false},
    {"sync", false},
};

// text's words in lines of at most LINE_WIDTH, every line after `first` indented by indent.
QString wrapped(const QString& text, qsizetype indent, qsizetype firstColumn)
{
    QString out;
    qsizetype column = firstColumn;
    bool lineEmpty = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: from column 70 a word of 8 ends at 79 and stays, one
        // of 9 moves down. A word too long for any line is put on its own line uncut, since a
        // break needs a word before it.
        if (!lineEmpty && column + 1 + word.size() > LINE_WIDTH) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out;
}

QString optionText(const QCommandLineOption& option)
{
    // Names h and help give "-h, --help"; a value name follows after a space, as in "--port PORT".
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

QString qtOptionName(const char* name) { return QLatin1Char('-') + QLatin1String(name); }

} // namespace

QString programVersion() { return QStringLiteral(KIVORA_VERSION); }

QCommandLineOption NumberOption::option() const { return {name, description, valueName}; }

Expected<std::optional<qint64>, QString> NumberOption::read(const QCommandLineParser& parser) const
{
    // An absent option is a success that holds no number, so callers can tell it from a bad value,
    // which is the error.
    if (!parser.isSet(name))
        return std::optional<qint64>();
    const QString text = parser.value(name);
    const auto number = wholeNumber(text, min, max);
    if (!number)
        return unexpected(QStringLiteral("--%1 takes %2 to %3, not %4").arg(name).arg(min).arg(max).arg(text));
    return std::optional<qint64>(*number);
}

std::optional<qint64> wholeNumber(const QString& text, qint64 min, qint64 max)
{
    // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow and needs no
    // check of its own. Empty text and a leading plus sign do not match.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

CommandLine::CommandLine(QString program, QString synopsis, QString description)
    : _program(std::move(program)),
      _synopsis(std::move(synopsis)),
      _description(std::move(description)),
      _help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")),
      _version(QStringLiteral("version"), QStringLiteral("Show the program's version and exit."))
{
    // By Qt's default, "-platform" would be read as a row of one-letter options: -p, -l, -a and so
    // on.
    _parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // This group must exist before the first addOption, because addEntry appends to the last group
    // in the list.
    _groups.append({QStringLiteral("Options"), {}});
    addOption(_help);
    addOption(_version);
}

void CommandLine::beginGroup(const QString& heading) { _groups.append({heading, {}}); }

void CommandLine::addOption(const QCommandLineOption& option)
{
    _parser.addOption(option);
    // A hidden option is still parsed; it only gets no line in the help.
    if (!(option.flags() & QCommandLineOption::HiddenFromHelp))
        addEntry(optionText(option), option.description());
}

void CommandLine::addEntry(const QString& text, const QString& description)
{
    _groups.last().entries.append({text, description});
}

void CommandLine::acceptQtOptions()
{
    QStringList shown;
    for (const auto& [name, valued] : QT_OPTIONS) {
        QCommandLineOption option(QString::fromLatin1(name));
        // The value name is what makes Qt's parser expect a value. Without one the option is a
        // plain flag, and qtArguments tells the two apart by the same test.
        if (valued)
            option.setValueName(QStringLiteral("VALUE"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        _parser.addOption(option);
        _qtOptions.append(option);
        shown << qtOptionName(name);
    }
    // The heading's text already holds the two spaces before the first line, so wrapping starts at
    // column 2 and indents the later lines to match.
    _sections << QStringLiteral("Qt options:\n  ") +
                     wrapped(QStringLiteral("Qt's own options for a program with a window are taken and passed on "
                                            "to Qt's application object: ") +
                                 shown.join(QStringLiteral(", ")) + QLatin1Char('.'),
                             2, 2);
}

void CommandLine::addSection(const QString& text) { _sections << text; }

void CommandLine::stopAtFirstPositional()
{
    // In "visit --all", "--all" then ends up among the positional arguments instead of failing as
    // an unknown option.
    _parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
}

CommandLine::Outcome CommandLine::parse(const QStringList& arguments)
{
    _error.clear();
    // Qt skips the first element as the program's name, so one is put in front. Unlike process(),
    // parse() reports an error by its result and does not end the program.
    if (!_parser.parse(QStringList{_program} + arguments)) {
        _error = _parser.errorText();
        return Outcome::Usage;
    }
    // The order decides when several apply: a parse error beats both options, and help beats
    // version.
    if (_parser.isSet(_help))
        return Outcome::Help;
    if (_parser.isSet(_version))
        return Outcome::Version;
    return Outcome::Run;
}

QStringList CommandLine::qtArguments() const
{
    QStringList arguments;
    // The result follows the order of QT_OPTIONS, not that of the command line: "-display :1
    // -platform xcb" comes back as "-platform xcb -display :1". A flag appears once however often
    // it was given, while a repeated option keeps all its values in order.
    for (const QCommandLineOption& option : _qtOptions) {
        const QString name = QLatin1Char('-') + option.names().constFirst();
        if (option.valueName().isEmpty()) {
            if (_parser.isSet(option))
                arguments << name;
            continue;
        }
        for (const QString& value : _parser.values(option))
            arguments << name << value;
    }
    return arguments;
}

QString CommandLine::helpText() const
{
    qsizetype column = 0;
    for (const Group& group : _groups)
        for (const Entry& entry : group.entries)
            column = std::max(column, entry.text.size());
    // The 4 is two spaces before the option text and two after it. A longest text of 12 puts
    // descriptions at column 16; one of 45 is capped at 30 and gives 34.
    column = std::min(column, MAX_OPTION_COLUMN) + 4;

    QString text = QStringLiteral("Usage: ") + _program + QLatin1Char(' ') + _synopsis + QLatin1Char('\n') +
                   wrapped(_description, 0, 0) + QLatin1Char('\n');
    for (const Group& group : _groups) {
        if (group.entries.isEmpty())
            continue;
        text += QLatin1Char('\n') + group.heading + QStringLiteral(":\n");
        for (const Entry& entry : group.entries) {
            QString line = QStringLiteral("  ") + entry.text;
            // The line already includes its two leading spaces. At column 34 a text of 30 makes 32
            // and still leaves a gap of two; a text of 31 makes 33, so its description starts on
            // the next line.
            if (line.size() + 2 > column)
                line += QLatin1Char('\n') + QString(column, QLatin1Char(' '));
            else
                line += QString(column - line.size(), QLatin1Char(' '));
            text += line + wrapped(entry.description, column, column) + QLatin1Char('\n');
        }
    }
    for (const QString& section : _sections)
        text += QLatin1Char('\n') + section + (section.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n"));
    text += QStringLiteral("\nExit status:\n"
                           "  0  done\n"
                           "  1  failed\n"
                           "  2  usage: an unknown option, a missing or bad value, a missing argument\n");
    return text;
}

QString CommandLine::versionText() const
{
    // A command ("kivora-check visit") is versioned with its program.
    return _program.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + programVersion() + QLatin1Char('\n');
}

int CommandLine::answer(Outcome outcome, QTextStream& out, QTextStream& err) const
{
    switch (outcome) {
    case Outcome::Help:
        out << helpText();
        out.flush();
        return ExitStatus::DONE;
    case Outcome::Version:
        out << versionText();
        out.flush();
        return ExitStatus::DONE;
    case Outcome::Usage:
        return usageError(_error, err);
    // Nothing is printed for Run; the program goes on with its own work.
    case Outcome::Run:
        break;
    }
    return ExitStatus::DONE;
}

int CommandLine::usageError(const QString& message, QTextStream& err) const
{
    err << _program << ": " << message << '\n' << "Try '" << _program << " --help' for more information.\n";
    err.flush();
    return ExitStatus::USAGE;
}

ApplicationArguments::ApplicationArguments(const char* programPath, const QStringList& arguments)
{
    _bytes.emplace_back(programPath);
    for (const QString& argument : arguments)
        _bytes.push_back(argument.toLocal8Bit());
    // Pointers are taken only once _bytes has its final size, as growing the vector could move the
    // arrays they lead into. The non-const data() gives each array a buffer of its own that may be
    // written to.
    for (QByteArray& bytes : _bytes)
        _pointers.push_back(bytes.data());
    // Counted before the closing null is added: two arguments give an argc of 3 and four pointers.
    _argc = int(_bytes.size());
    // argv[argc] is a null pointer, as in main's.
    _pointers.push_back(nullptr);
}

} // namespace kivora::runtime
