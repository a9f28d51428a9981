#pragma once

#include <QList>
#include <QString>

// The pattern list a new settings file gets for one kind: the classic patterns of the kind
// followed by the formats of today's files of that kind.
struct PatternDefault
{
    QString key;
    QString patterns;
};

// The five lists, in the order a new settings file receives them.
const QList<PatternDefault>& DefaultPatternLists();
// The default list of `key` (txtText, txtImage, ...); empty for any other key.
QString DefaultPatternList(const QString& key);
