/*
 * Keeps one fixed table of semicolon-separated wildcard patterns by key; the lookup scans that
 * same table, so both functions give the same lists.
 */
#include "PatternDefaults.h"

const QList<PatternDefault>& DefaultPatternLists()
{
    // Built once, at the first call, so the returned reference stays valid for later callers.
    static const QList<PatternDefault> lists{
        {QStringLiteral("txtImage"), QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png;*.jpeg;*.webp;*.tif;*.tiff")},
        {QStringLiteral("txtMedia"),
         QStringLiteral("*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp;*.mp4;*.webm;*.mkv;*.mov;*.wmv;*.flv")},
        {QStringLiteral("txtOffice"),
         QStringLiteral("*.doc;*.xls;*.ppt;*.mdb;*.pdf;*.docx;*.xlsx;*.pptx;*.odt;*.ods;*.odp;*.wps;*.et;*.dps")},
        {QStringLiteral("txtSound"), QStringLiteral("*.Mdi;*.mp3;*.mav;*.mid;*.wav;*.ogg;*.m4a;*.flac;*.wma;*.aac")},
        {QStringLiteral("txtText"), QStringLiteral("*.txt;*.log;*.htm;*.html;*.md")},
    };
    return lists;
}

QString DefaultPatternList(const QString& key)
{
    // Keys compare exactly, case included: "txtText" gives "*.txt;*.log;*.htm;*.html;*.md",
    // "txttext" gives a null string.
    for (const PatternDefault& list : DefaultPatternLists())
        if (list.key == key)
            return list.patterns;
    return QString();
}
