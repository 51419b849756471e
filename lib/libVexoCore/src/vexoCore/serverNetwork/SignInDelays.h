#pragma once
// Slows password guessing without locking the owner out: sign-in attempts
// without a right password are counted by where they come from (a peer
// address, an IPv6 /64 counting as one; or a relayed peer by its relay
// identity), by sign and origin together, and by the sign alone across
// every origin that never signed in to it. An origin that once gave the
// sign's right password (a known place), a device that presents the token
// it was given at such a sign-in, and this machine keep only their own
// counts, so a guesser with any number of addresses or relay identities is
// slowed as one origin while the owner's known places sign in at once.
// Known places are kept per sign (a few each, the longest unused going
// first), so no other sign's sign-ins push them out; the caller stores
// them (succeeded says which) and loads them back at start (loadKnown).
// Past a few for an origin, for a sign from it or for the sign from
// unknown places, each further attempt is checked no sooner than a delay
// after the one before: a delay that doubles with each attempt, up to a
// cap, so attempts that wait together are checked one delay apart. The
// sign's checks from unknown places are handed out in turn, one place one
// turn, where the /64s of one IPv6 /48 are one place (a site has
// thousands). A new place is first told to come back shortly
// (ComeBackMs); coming back then, it joins the sign's line of places, in
// the order they came back, so a guesser that asks from any number of
// addresses and never comes back holds no turn and keeps nobody waiting.
// A place in the line is told its turn's time once it is within KeepMs
// (the turn is then fixed: coming back then, it is checked); a place whose
// turn is further is told to come back within KeepMs to keep its place.
// A place that does not come back when told (GraceMs late at most) loses
// its place, so places that stopped asking hold up nobody for long. Past
// TurnsPerSign places in the line, one that comes back is told to come
// back when the first of them is checked; the rooms that free go to those
// told so, in the order they first asked. An attempt that would wait longer than its caller allows
// is refused unchecked (the caller tells it to try again later and why),
// counts for nothing and makes no entry but its place. A right password
// forgets the sign's attempts from that origin, lowers the origin's by one
// beyond its own and makes the origin known for the sign; a relayed peer's
// signed-in session (its sign and right password) is not slowed again.
// Counts are forgotten after a quiet time; while the tables are full, an
// entry whose delay still runs is dropped only once its table holds
// HardMaxTracked entries (those seen least recently, a batch at a time).
// The lines that say a count begins to wait are few a minute; failures
// (noteFailure) are counted by sign and origin and said in one line a
// minute (takeSummary), the signs and origins with the most failures first.
// The caller does the waiting (without holding a thread other peers need)
// and the logging.
// Thread: any, under its own lock; one process-wide object (instance()).
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <mutex>

namespace VexoCore
{
class SignInDelays
{
public:
    static constexpr qint64 DefaultFreeAttempts = 5;
    static constexpr qint64 DefaultFirstDelayMs = 1000;
    static constexpr qint64 DefaultMaxDelayMs = 30000;
    // Counts of an origin without attempts for this long are forgotten.
    static constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;
    // Entries each table keeps before it drops those whose delay is over
    // (the quietest first).
    static constexpr int MaxTracked = 8192;
    // Entries a table keeps at most, even while all their delays run.
    static constexpr int HardMaxTracked = 8 * MaxTracked;
    // An origin that signed in to a sign stays known for it this long
    // after its last sign-in.
    static constexpr qint64 KnownForMs = 30LL * 24 * 3600 * 1000;
    // Known places kept per sign (the longest unused goes first).
    static constexpr int KnownPlacesPerSign = 32;
    // A known place's last sign-in is stored again after this long.
    static constexpr qint64 StoreAgainAfterMs = 3600LL * 1000;
    // Places stored per sign and minute at most: a user who signs in from
    // thousands of relay identities writes a few rows a minute; the rest
    // are known while the server runs and stored at a later sign-in.
    static constexpr int StoresPerSignPerMinute = 8;
    // Places in a sign's line and in all (a sign that signed in before is
    // held to its own share only); new places told to come back, per sign
    // and in all. A place is one turnPlaceOf.
    static constexpr int TurnsPerSign = 64;
    static constexpr int MaxTurns = 8192;
    static constexpr int NewPlacesPerSign = 1024;
    static constexpr int MaxNewPlaces = 65536;
    // A new place comes back this long after it first asked to join the
    // line; a place in the line is told its turn's time once it is this
    // near, else to come back this soon to keep its place; and loses its
    // place when it comes back later than told by more than GraceMs.
    static constexpr qint64 ComeBackMs = 1000;
    static constexpr qint64 KeepMs = 10000;
    static constexpr qint64 GraceMs = 5000;
    // Lines a minute that say a count begins to wait; the rest are counted
    // in the minute's summary.
    static constexpr int BurstLinesPerMinute = 8;
    static constexpr qint64 SummaryWindowMs = 60000;
    // Signs named in the summary, and origins named for each; beyond them
    // the summary names every always-named sign that failed (alwaysName)
    // and up to NamedSignedInAfterFailures signs that signed in after their
    // failures of the minute.
    static constexpr int NamedSigns = 8;
    static constexpr int NamedOrigins = 4;
    static constexpr int NamedSignedInAfterFailures = 16;
    // Always-named signs kept at most.
    static constexpr int MaxAlwaysNamed = 16;

    struct Admission
    {
        // True: refused without a check and not counted (too soon).
        bool refused = false;
        // How long the attempt waits before its check; for a refused one,
        // how long it would have had to wait.
        qint64 waitMs = 0;
        // Lines to log: the origin's or the sign's attempts from there begin
        // to wait (once until they are forgotten or the sign signs in).
        QStringList bursts;
        // True: the wait is this place's turn among the places the sign
        // was never signed in from (the sign is being guessed); false: the
        // attempts from this place itself.
        bool signGuessed = false;
        // Where the place stands among the sign's unknown places.
        enum class Standing
        {
            None,     // not among them (known, or the sign is not guessed)
            ComeBack, // new: it joins the line when it comes back
            Turn,     // its turn is fixed: checked when it comes back
            InLine,   // in the line: comes back to keep its place
            Full      // every place in the line is taken: it may join later
        };
        Standing standing = Standing::None;
        // InLine: the places before it, and when its turn comes as things stand.
        int ahead = 0;
        qint64 turnInMs = 0;
    };

    // Settings "server/signInFreeAttempts", "server/signInFirstDelayMs" and
    // "server/signInMaxDelayMs" (read once, never written).
    static SignInDelays& instance();

    // The summary's minute may be shortened (a test's).
    SignInDelays(qint64 freeAttempts, qint64 firstDelayMs, qint64 maxDelayMs,
                 qint64 summaryWindowMs = SummaryWindowMs);

    // Counts an attempt of sign from origin and says how long it waits
    // before its check; one that would wait longer than maxWaitMs (or the
    // cap) is refused and leaves everything as it was. An attempt from this
    // machine (thisMachine) or a device known for the sign (device, see
    // devicePlace) is not counted for the sign alone.
    Admission admit(const QString& sign, const QString& origin, qint64 maxWaitMs, bool thisMachine = false,
                    const QString& device = QString());
    // A checked attempt failed (a wrong password or a refused one): counted
    // for the minute's summary.
    void noteFailure(const QString& sign, const QString& origin);
    // Once a minute with failures or left-out lines is over (it starts
    // with the first of them): one line that names the NamedSigns signs
    // that failed most, each always-named sign that failed (alwaysName: the
    // administrator's) and a few that signed in after their failures, each
    // with its count and the origins it failed from, the most first; else
    // empty.
    QString takeSummary();
    // The summary names this sign whenever it failed (the administrator's
    // sign, told by start-up); at most MaxAlwaysNamed signs are kept.
    void alwaysName(const QString& sign);
    // The admitted attempt's password was right: the sign's attempts from
    // the origin are forgotten, the origin's go down by two (this one and
    // one more), and the origin becomes known for the sign (its attempt
    // leaves the sign's count from unknown places); so does the device (a
    // place from devicePlace), when given. A password given marks a
    // session of the sign from the origin (see signedIn). Returns the
    // places (origin, device) to store for the sign: new ones, and those
    // last stored StoreAgainAfterMs ago.
    QStringList succeeded(const QString& sign, const QString& origin, const QString& password = QString(),
                          const QString& device = QString());
    // A place stored for the sign, last signed in from at that time (ms
    // since the epoch): known again (while KnownForMs has not passed).
    void loadKnown(const QString& sign, const QString& place, qint64 lastSignInMs);
    // True while the place (an origin or a device's) is known for the sign.
    bool knows(const QString& sign, const QString& place);
    // The sign's user is gone: its known places and devices and its signed-in
    // sessions are forgotten, so that a new user of the same sign starts
    // with none.
    void forgetSign(const QString& sign);
    // The place of a device by the token it keeps: its SHA-256 digest, or
    // empty for a token that is not one this server hands out.
    static QString devicePlace(const QString& token);
    // The password of a session (signedIn) was wrong after all: the session
    // is forgotten, so its next requests are admitted as any attempt.
    void failed(const QString& sign, const QString& origin);
    // True when the sign signed in from the origin with this password
    // before: such a request (a relayed session's next one) is checked
    // without being slowed or counted.
    bool signedIn(const QString& sign, const QString& origin, const QString& password);

    // The origin of a peer address: its text, an IPv4 address mapped into
    // IPv6 as IPv4, and an IPv6 address by its /64 network.
    static QString originOf(const QHostAddress& address);
    // The place that holds a turn for an origin: an IPv6 /64's /48 (its
    // site's network, ConnectionCaps::networkKey), else the origin.
    static QString turnPlaceOf(const QString& origin);

    qint64 maxDelayMs() const { return m_maxDelayMs; }
    // The delay before the check of an attempt after that many attempts
    // without a right password (0 while they are within the free ones).
    qint64 delayAfter(qint64 attempts) const;

private:
    struct Count
    {
        qint64 attempts = 0;
        qint64 lastCheckAt = 0; // when the last admitted attempt is checked
        qint64 lastSeen = 0;
        bool announced = false;
    };
    struct Session
    {
        QByteArray password; // a digest of the right password
        qint64 lastSeen = 0;
    };
    // A table of counts. Room is made in batches (DropBatch entries, the
    // quietest whose delay is over): a full table is scanned once per batch
    // of new entries, not once per entry, and while none may go it is
    // scanned again only after it grew by a batch.
    struct Table
    {
        QHash<QString, Count> entries;
        int scanAtSize = MaxTracked;
    };
    static constexpr int DropBatch = MaxTracked / 16;

    qint64 now() const { return m_clock.elapsed(); }
    // The live count under key, or null (a forgotten one is dropped).
    Count* find(Table& table, const QString& key, qint64 at);
    // The count under key, made when missing (room kept, see MaxTracked).
    Count& countOf(Table& table, const QString& key, qint64 at);
    // Drops the forgotten entries of a full table, then the quietest whose
    // delay is over, or (at HardMaxTracked) the quietest of all.
    void makeRoom(Table& table, qint64 at);
    static QString pairKey(const QString& sign, const QString& origin);
    static QString signKey(const QString& sign);
    struct Known
    {
        qint64 lastSignIn = 0; // ms since the epoch
        qint64 storedAt = 0;   // ms since the epoch; 0: not stored
    };
    // A place in a sign's line.
    struct Turn
    {
        QString place; // turnPlaceOf the origins that share it
        qint64 at = 0; // when it is to come back (its check, when fixed)
        bool fixed = false;
    };
    // A new place told to come back before it joins the line.
    struct NewPlace
    {
        QString place;
        qint64 at = 0;      // when it may come back
        bool ready = false; // it came back while the line was full
    };
    // The place's turn among the sign's unknown places, when it is checked
    // now: its check's time (no sooner than notBefore, no later than
    // mayWaitMs from now), its place given up. Else -1, with the admission
    // told when to come back and why.
    qint64 takeTurn(const QString& sign, const QString& origin, const Count& bySign, qint64 at,
                    qint64 notBefore, qint64 mayWaitMs, Admission& admission);
    // When the check of the line's place at index may run, as things stand.
    qint64 slotOf(const QVector<Turn>& line, int index, const Count& bySign, qint64 at) const;
    // Drops the places that did not come back in time (of every sign when
    // all is set).
    void dropLapsed(const QString& key, qint64 at);
    void dropAllLapsed(qint64 at);
    bool isKnown(const QString& sign, const QString& place);
    // Marks the place known; true when it is to be stored.
    bool markKnown(const QString& sign, const QString& place, qint64 wallMs);
    // Ends the summary's minute when it is over (keeps its line until taken).
    void rollSummary(qint64 at);
    // The same, then starts a minute when none runs (something to count).
    void openSummary(qint64 at);
    bool mayAnnounce(qint64 at);
    // The summary's note that the sign signed in after failures.
    void noteSignedInAfterFailures(const QString& sign);

    const qint64 m_freeAttempts;
    const qint64 m_firstDelayMs;
    const qint64 m_maxDelayMs;
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    Table m_origins;
    Table m_pairs;
    QHash<QString, Session> m_sessions;
    Table m_signs;
    // By sign: the places that gave its right password.
    QHash<QString, QHash<QString, Known>> m_known;
    // By sign: the minute of its stores (when it began, ms since the
    // epoch) and how many it made.
    QHash<QString, QPair<qint64, int>> m_stores;
    // By sign: the line of its unknown places, in order, and the new
    // places told to come back, in the order they asked.
    QHash<QString, QVector<Turn>> m_turns;
    QHash<QString, QVector<NewPlace>> m_newPlaces;
    int m_turnsHeld = 0;
    int m_newPlacesHeld = 0;
    qint64 m_sweptAt = -1000; // when every sign's lapsed places last went

    struct Failures
    {
        qint64 count = 0;
        bool signedInAfter = false; // a right password followed them
        QHash<QString, qint64> byOrigin;
        qint64 otherOrigins = 0; // failures from origins past MaxOriginsPerSign
    };
    static constexpr int MaxSummarySigns = 1024;
    static constexpr int MaxOriginsPerSign = 256;
    const qint64 m_summaryWindowMs;
    qint64 m_summaryStartedAt = -1; // -1: nothing counted since the last summary
    QString m_summaryStart;
    QHash<QString, Failures> m_failures;
    QStringList m_alwaysNamed;  // by signKey
    qint64 m_failuresOther = 0; // failures of signs past MaxSummarySigns
    qint64 m_burstLines = 0;
    qint64 m_burstsLeftOut = 0;
    QString m_summary;
};
} // namespace VexoCore
