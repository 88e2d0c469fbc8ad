#pragma once

#include "enroll/ProfileRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>

// Turns an XML answer of the enrollment server (property-list form) into a ProfileRecord and
// announces it with kNotificationParserDidEnd. It is a key-driven scanner, not a property-list
// decoder: the text of a <key> element arms a marker, and the next suitable value element gives
// the field the marker stands for.
//
// The scanner state (element flags, current text, chunk counter, markers, subject depth) is
// shared by the whole process. Within a document a marker that found no value waits for a later
// one; when the document ends, complete or cut off, everything but the chunk counter is cleared,
// so nothing of one answer reaches the next. Only the subject list, the record and the document
// bytes belong to one parse. Parses never overlap: a scan holds a process-wide lock while it runs.
class CorvaneXMLParser
{
public:
    // Runs the whole scan before it returns. The outcome is kNotificationParserDidEnd on
    // NotificationCenter::defaultCenter(), posted from within this call with no sender, once the
    // document has been read to its end. The document "NG" is announced at once. A document
    // that is not well-formed ends the scan at its first error and is not announced.
    // A subject list longer than this ends the scan as an error: nothing is announced.
    static constexpr qsizetype kMaxSubjectCharacters = 64 * 1024;

    explicit CorvaneXMLParser(const QByteArray &data);
    // The same scan without announcing: what the constructor would post, in its order. For the
    // answer thread, so that a large document is not scanned on the main thread; the same rule
    // holds, one parse at a time.
    static QList<ProfileRecord> read(const QByteArray &data);

    CorvaneXMLParser(const CorvaneXMLParser &) = delete;
    CorvaneXMLParser &operator=(const CorvaneXMLParser &) = delete;

    // Writes data to requestStatusFilepath() in one piece, owner-only; false when it could not.
    static bool saveRequestStatus(const QByteArray &data);
    // Documents/mdm.mobileconfig below the application home.
    static QString requestStatusFilepath();

    // The reader's events, in the order the document produces them. A character chunk is one run
    // of text as the reader hands it over: text between markup (with character and predefined
    // entity references already resolved), a CDATA section, or a resolved entity's text.
    void parserDidStartDocument(QXmlStreamReader &reader);
    void parser(QXmlStreamReader &reader, QStringView didStartElement, QStringView namespaceURI,
                QStringView qualifiedName, const QXmlStreamAttributes &attributes);
    void parser(QXmlStreamReader &reader, QStringView didEndElement, QStringView namespaceURI,
                QStringView qualifiedName);
    void parser(QXmlStreamReader &reader, const QString &foundCharacters);
    void parserDidEndDocument(QXmlStreamReader &reader);
    void parser(QXmlStreamReader &reader, QXmlStreamReader::Error parseErrorOccurred);

private:
    CorvaneXMLParser(const QByteArray &data, QList<ProfileRecord> *announcements);
    void scan();
    void writeRequestStatusIfAsked();
    // Posts the record, or keeps it for read().
    void announce();
    void appendSubject(const QString &text);

    QByteArray m_data;
    QStringList m_subjectArray;
    ProfileRecord m_record;
    // The challenges this parse took, so the saved copy of the document can mask each of them.
    QStringList m_challenges;
    bool m_requestStatusAsked = false;
    QList<ProfileRecord> *m_announcements = nullptr;
    // The characters of the subject list so far, bounded by kMaxSubjectCharacters.
    qsizetype m_subjectCharacters = 0;
};
