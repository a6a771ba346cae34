#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

namespace kivora::soap {

// One shared copy of each distinct text: a name that recurs across the
// documents of a service description (an operation's name comes back in its
// messages, parts, port type, binding and schema) costs one string, not one
// per use. It grows with the distinct texts given to it.
class StringPool {
public:
    // A string equal to text, shared with an equal one given before.
    QString shared(QStringView text)
    {
        if (text.isEmpty())
            return text.toString();
        const auto found = _strings.constFind(text);
        if (found != _strings.cend())
            return found.value();
        const QString copy = text.toString();
        _strings.insert(QStringView(copy), copy);
        return copy;
    }

private:
    // Each key views the characters of its own value, which never change.
    QHash<QStringView, QString> _strings;
};

} // namespace kivora::soap
