/*
 * Slows down password guessing by making sign-in attempts wait longer the more of them came
 * without a right password. admit() comes before the password check: it looks up the counts of the
 * origin, of the sign with that origin or device, and of the sign from unknown places, then either
 * refuses with a time to come back or books the attempt at its check time. After the check,
 * succeeded() takes counts back and remembers the place and the session, while failed() drops the
 * session. noteFailure() feeds a separate summary that takeSummary() hands out. The public methods
 * that touch the tables take m_mutex themselves, and the helpers they call expect it held.
 */
#include "vexoCore/serverNetwork/SignInDelays.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/serverNetwork/ConnectionCaps.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace VexoCore
{
namespace
{
constexpr qint64 DayMs = 24LL * 3600 * 1000;
// A sign of any length is told apart by its start only.
constexpr int SignKeyChars = 256;

QByteArray digestOf(const QString& password)
{
    // Sessions hold this digest instead of the password's text, and signedIn() compares digests.
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

SignInDelays& SignInDelays::instance()
{
    // Built at the first call, so the three settings are read once and a later change has no
    // effect on this instance.
    static SignInDelays delays(
        SettingsSimple::positiveNumber(QStringLiteral("server/signInFreeAttempts"), DefaultFreeAttempts),
        SettingsSimple::positiveNumber(QStringLiteral("server/signInFirstDelayMs"), DefaultFirstDelayMs),
        SettingsSimple::positiveNumber(QStringLiteral("server/signInMaxDelayMs"), DefaultMaxDelayMs));
    return delays;
}

// The maximum is clamped against m_firstDelayMs, so that member has to be initialised before
// m_maxDelayMs. The bound of a day also keeps the doubling in delayAfter() far from overflow.
SignInDelays::SignInDelays(qint64 freeAttempts, qint64 firstDelayMs, qint64 maxDelayMs,
                           qint64 summaryWindowMs)
    : m_freeAttempts(std::clamp<qint64>(freeAttempts, 1, 1 << 20)),
      m_firstDelayMs(std::clamp<qint64>(firstDelayMs, 1, DayMs)),
      m_maxDelayMs(std::clamp<qint64>(maxDelayMs, m_firstDelayMs, DayMs)),
      m_summaryWindowMs(std::clamp<qint64>(summaryWindowMs, 1, DayMs))
{
    m_clock.start();
}

// The first attempt past the free ones waits m_firstDelayMs and each further one twice as long.
// With 5 free attempts, 1000 ms and a maximum of 60000 ms, 4 attempts give 0, 5 give 1000, 7 give
// 4000, and 11 give 64000, cut to 60000. The loop ends once the maximum is reached, however large
// the count is.
qint64 SignInDelays::delayAfter(qint64 attempts) const
{
    if (attempts < m_freeAttempts)
        return 0;
    qint64 delay = m_firstDelayMs;
    for (qint64 past = attempts - m_freeAttempts; past > 0 && delay < m_maxDelayMs; --past)
        delay *= 2;
    return std::min(delay, m_maxDelayMs);
}

QString SignInDelays::pairKey(const QString& sign, const QString& origin)
{
    // The origin comes first so that the key ends with the sign, which forgetSign() relies on. A
    // device's place may stand in for the origin.
    return origin + QLatin1Char('\n') + sign.left(SignKeyChars);
}

// An entry not seen for longer than ForgetAfterMs is erased on the way and reported as absent. The
// pointer must not be used after countOf() has run on the same table, since adding an entry may
// move the others.
SignInDelays::Count* SignInDelays::find(Table& table, const QString& key, qint64 at)
{
    auto found = table.entries.find(key);
    if (found == table.entries.end())
        return nullptr;
    if (at - found->lastSeen > ForgetAfterMs)
    {
        table.entries.erase(found);
        return nullptr;
    }
    return &*found;
}

SignInDelays::Count& SignInDelays::countOf(Table& table, const QString& key, qint64 at)
{
    if (Count* count = find(table, key, at))
        return *count;
    // Room is made before the insertion, so the new entry cannot be among those dropped.
    // scanAtSize keeps this scan of the whole table from running at every insertion.
    if (table.entries.size() >= table.scanAtSize)
        makeRoom(table, at);
    Count& made = table.entries[key];
    made.lastSeen = at;
    made.lastCheckAt = at;
    return made;
}

void SignInDelays::makeRoom(Table& table, qint64 at)
{
    auto& entries = table.entries;
    for (auto it = entries.begin(); it != entries.end();)
        it = at - it->lastSeen > ForgetAfterMs ? entries.erase(it) : std::next(it);
    // Only an entry whose delay is over may go: one whose delay still runs
    // would let its guesser start again at once.
    std::vector<std::pair<qint64, QString>> quiet; // last seen, key
    if (entries.size() >= MaxTracked)
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (at >= it->lastCheckAt + delayAfter(it->attempts))
                quiet.emplace_back(it->lastSeen, it.key());
    // At the hard limit with no quiet entry the size bound wins: every entry may go, even one
    // whose delay still runs.
    if (quiet.empty() && entries.size() >= HardMaxTracked)
        for (auto it = entries.begin(); it != entries.end(); ++it)
            quiet.emplace_back(it->lastSeen, it.key());
    const auto dropped = std::min<size_t>(DropBatch, quiet.size());
    if (dropped > 0)
    {
        // Only the oldest entries have to be in front, in whatever order among themselves, so a
        // full sort is not needed.
        std::nth_element(quiet.begin(), quiet.begin() + std::ptrdiff_t(dropped - 1), quiet.end());
        for (size_t i = 0; i < dropped; ++i)
            entries.remove(quiet[i].second);
    }
    // When nothing could be dropped, the next scan waits until DropBatch more entries have come,
    // but no later than HardMaxTracked. Otherwise a table full of running delays would be scanned
    // at each new entry.
    table.scanAtSize =
        dropped > 0 ? MaxTracked : std::clamp(entries.size() + DropBatch, MaxTracked, HardMaxTracked);
}

QString SignInDelays::signKey(const QString& sign)
{
    return sign.left(SignKeyChars);
}

// Needs m_mutex held. The age is measured in wall-clock time because loadKnown() brings in sign-in
// times from outside this object. An expired place is erased here, together with the sign's table
// once that is empty, since takeTurn() takes the mere presence of the sign in m_known as a sign-in
// from before.
bool SignInDelays::isKnown(const QString& sign, const QString& place)
{
    auto bySign = m_known.find(signKey(sign));
    if (bySign == m_known.end())
        return false;
    auto found = bySign->find(place);
    if (found == bySign->end())
        return false;
    if (QDateTime::currentMSecsSinceEpoch() - found->lastSignIn > KnownForMs)
    {
        bySign->erase(found);
        if (bySign->isEmpty())
            m_known.erase(bySign);
        return false;
    }
    return true;
}

bool SignInDelays::knows(const QString& sign, const QString& place)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return isKnown(sign, place);
}

// Renews the place's sign-in time and returns true when the caller should store it. That is so for
// a place not stored yet, one stored at least StoreAgainAfterMs ago, or one whose stored time lies
// in the future because the wall clock was set back. Needs m_mutex held.
bool SignInDelays::markKnown(const QString& sign, const QString& place, qint64 wallMs)
{
    QHash<QString, Known>& places = m_known[signKey(sign)];
    auto found = places.find(place);
    if (found == places.end())
    {
        // Only the sign's own right passwords make its entries: its longest
        // unused place goes.
        if (places.size() >= KnownPlacesPerSign)
            places.erase(std::min_element(places.begin(), places.end(),
                                          [](const Known& a, const Known& b)
                                          { return a.lastSignIn < b.lastSignIn; }));
        found = places.insert(place, Known());
    }
    found->lastSignIn = wallMs;
    if (found->storedAt > 0 && wallMs - found->storedAt < StoreAgainAfterMs && wallMs >= found->storedAt)
        return false;
    QPair<qint64, int>& stores = m_stores[signKey(sign)];
    if (wallMs - stores.first >= 60000 || wallMs < stores.first)
        stores = qMakePair(wallMs, 0);
    // Over the sign's limit for this minute storedAt stays as it was, so the place's next sign-in
    // tries to store it again.
    if (stores.second >= StoresPerSignPerMinute)
        return false;
    ++stores.second;
    found->storedAt = wallMs;
    return true;
}

// Forgets where the sign signed in and its sessions. The attempt counts and the waiting line are
// left alone, so this does not shorten a running delay.
void SignInDelays::forgetSign(const QString& sign)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString key = signKey(sign);
    m_known.remove(key);
    m_stores.remove(key);
    // A session's key ends with the line that names its sign.
    const QString ofSign = pairKey(sign, QString());
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
    {
        if (it.key().endsWith(ofSign))
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

void SignInDelays::loadKnown(const QString& sign, const QString& place, qint64 lastSignInMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (QDateTime::currentMSecsSinceEpoch() - lastSignInMs > KnownForMs)
        return;
    QHash<QString, Known>& places = m_known[signKey(sign)];
    if (!places.contains(place) && places.size() >= KnownPlacesPerSign)
    {
        auto oldest =
            std::min_element(places.begin(), places.end(),
                             [](const Known& a, const Known& b) { return a.lastSignIn < b.lastSignIn; });
        // A full table takes the loaded place only in exchange for an older one, so the newest
        // places stay whatever the order of loading.
        if (oldest->lastSignIn >= lastSignInMs)
            return;
        places.erase(oldest);
    }
    Known& known = places[place];
    // A sign-in noted meanwhile may be newer than the loaded time and is kept. Setting storedAt
    // keeps markKnown() from storing the place again right away.
    known.lastSignIn = std::max(known.lastSignIn, lastSignInMs);
    known.storedAt = known.lastSignIn;
}

// Gives an empty text for a token of another form, which admit() and succeeded() read as no
// device. The prefix keeps a device's place apart from an address, and the token itself appears
// only as its hash.
QString SignInDelays::devicePlace(const QString& token)
{
    // The server hands out 64 hexadecimal digits.
    static const QString Digits = QStringLiteral("0123456789abcdef");
    if (token.size() != 64)
        return QString();
    for (const QChar c : token)
        if (!Digits.contains(c))
            return QString();
    return QStringLiteral("device ") +
           QString::fromLatin1(
               QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString SignInDelays::turnPlaceOf(const QString& origin)
{
    // A site hands out any number of its /64s: its /48 is one place.
    return origin.endsWith(QLatin1String("/64")) ? ConnectionCaps::networkKey(origin) : origin;
}

// Drops the sign's places that did not come back within GraceMs of the time they were told. The
// order of the others stays, because it decides who is checked first. m_turnsHeld and
// m_newPlacesHeld are the totals over all signs and have to shrink with each removal.
void SignInDelays::dropLapsed(const QString& key, qint64 at)
{
    auto line = m_turns.find(key);
    if (line != m_turns.end())
    {
        const auto lapsed = std::remove_if(line->begin(), line->end(),
                                           [at](const Turn& turn) { return at > turn.at + GraceMs; });
        m_turnsHeld -= int(std::distance(lapsed, line->end()));
        line->erase(lapsed, line->end());
        if (line->isEmpty())
            m_turns.erase(line);
    }
    auto newPlaces = m_newPlaces.find(key);
    if (newPlaces != m_newPlaces.end())
    {
        const auto lapsed = std::remove_if(newPlaces->begin(), newPlaces->end(),
                                           [at](const NewPlace& place) { return at > place.at + GraceMs; });
        m_newPlacesHeld -= int(std::distance(lapsed, newPlaces->end()));
        newPlaces->erase(lapsed, newPlaces->end());
        if (newPlaces->isEmpty())
            m_newPlaces.erase(newPlaces);
    }
}

void SignInDelays::dropAllLapsed(qint64 at)
{
    // The keys are copied first because dropLapsed() erases from both tables.
    QStringList keys = m_turns.keys();
    for (const QString& key : m_newPlaces.keys())
        if (!m_turns.contains(key))
            keys << key;
    for (const QString& key : keys)
        dropLapsed(key, at);
}

// Works out when the place at index would be checked; index must lie within the line, as the loop
// ends only there. Say 5 attempts are free, the first delay is 1000 ms, bySign has 5 attempts with
// the last check at 10000, and it is 10200. With nothing fixed and everybody due, the first in
// line gets 11000, the second 13000 (2000 later) and the third 17000 (4000 later).
qint64 SignInDelays::slotOf(const QVector<Turn>& line, int index, const Count& bySign, qint64 at) const
{
    // The places before it are checked first, one delay apart, each no
    // sooner than it is to come back; a fixed turn stays where it is.
    qint64 end = bySign.lastCheckAt + delayAfter(bySign.attempts);
    for (int i = 0;; ++i)
    {
        const Turn& turn = line.at(i);
        const qint64 slot = turn.fixed ? turn.at : std::max({end, at, i == index ? at : turn.at});
        if (i == index)
            return slot;
        end = std::max(end, slot + delayAfter(bySign.attempts + i + 1));
    }
}

// Returns the time of the check, or -1 with the admission saying when to come back. An unknown
// place first stands in newPlaces, joins the line when it returns on time and finds room, and
// leaves the line when its check is near enough for the caller to wait. notBefore is the delay
// from the place's own counts, and no check is given earlier than that.
qint64 SignInDelays::takeTurn(const QString& sign, const QString& origin, const Count& bySign, qint64 at,
                              qint64 notBefore, qint64 mayWaitMs, Admission& admission)
{
    using Standing = Admission::Standing;
    const QString key = signKey(sign);
    const QString place = turnPlaceOf(origin);
    dropLapsed(key, at);
    // A sign that signed in before (a user's) has its own share whatever
    // other signs hold.
    const bool owned = m_known.contains(key);
    // Full: the lapsed places of every sign go (once a tenth of a second
    // at most, so a flood does not scan the tables at every attempt).
    if (!owned && (m_turnsHeld >= MaxTurns || m_newPlacesHeld >= MaxNewPlaces) && at - m_sweptAt >= 100)
    {
        m_sweptAt = at;
        dropAllLapsed(at);
    }
    // The steps below change these copies, so each way out has to go through store(), directly or
    // by tell(). Without it the change would be lost and the held totals would not follow.
    QVector<Turn> line = m_turns.value(key);
    QVector<NewPlace> newPlaces = m_newPlaces.value(key);
    const auto store = [&]
    {
        m_turnsHeld += line.size() - m_turns.value(key).size();
        m_newPlacesHeld += newPlaces.size() - m_newPlaces.value(key).size();
        if (line.isEmpty())
            m_turns.remove(key);
        else
            m_turns.insert(key, line);
        if (newPlaces.isEmpty())
            m_newPlaces.remove(key);
        else
            m_newPlaces.insert(key, newPlaces);
    };
    // Told to come back at signAt for the sign's sake (its own attempts may
    // keep it longer).
    const auto tell = [&](qint64 signAt, Standing standing)
    {
        admission.standing = standing;
        // True when the sign's turn, and not the place's own attempts, decides how long the wait
        // is.
        admission.signGuessed = signAt > notBefore;
        admission.waitMs = std::max(signAt, notBefore) - at;
        store();
        return qint64(-1);
    };
    const auto indexIn = [&place](const auto& places)
    {
        for (int i = 0; i < places.size(); ++i)
            if (places.at(i).place == place)
                return i;
        return -1;
    };
    int index = indexIn(line);
    if (index < 0)
    {
        const int asked = indexIn(newPlaces);
        // Nobody waits: the place is checked when the sign's next check may run.
        if (line.isEmpty())
        {
            // With an empty line the place may be checked without having been told to come back
            // first. A check too far off falls through to the steps for new places.
            const qint64 checkAt =
                std::max({at, notBefore, bySign.lastCheckAt + delayAfter(bySign.attempts)});
            if (checkAt - at <= mayWaitMs)
            {
                if (asked >= 0)
                    newPlaces.remove(asked);
                store();
                return checkAt;
            }
        }
        if (asked < 0)
        {
            // Told to come back; it joins the line then (no room left here:
            // it is told the same and asks again).
            const qint64 backAt = std::max(at + ComeBackMs, notBefore);
            // When there is no room to note it, the place gets the same answer but is again a new
            // one at its next attempt.
            if (newPlaces.size() < NewPlacesPerSign && (owned || m_newPlacesHeld < MaxNewPlaces))
                newPlaces.append(NewPlace{place, backAt, false});
            return tell(at + ComeBackMs, Standing::ComeBack);
        }
        NewPlace& asker = newPlaces[asked];
        // Back too early: it hears the same time again, and asking more often gains nothing.
        if (at < asker.at)
            return tell(asker.at, asker.ready ? Standing::Full : Standing::ComeBack);
        // Back when told: it joins the line where there is room, leaving the
        // rooms of those told before it to come back for one.
        int reserved = 0;
        for (int i = 0; i < asked; ++i)
            reserved += newPlaces.at(i).ready && newPlaces.at(i).at >= at ? 1 : 0;
        // With 2 rooms free in the line and 2 ready places before this one still expected, 2 > 2
        // fails and this one waits on.
        const bool room = TurnsPerSign - line.size() > reserved && (owned || m_turnsHeld < MaxTurns);
        if (!room)
        {
            // Told to come back when the first in the line is checked.
            const qint64 firstAt = line.isEmpty() ? at : slotOf(line, 0, bySign, at);
            // The place keeps its position in newPlaces, so its claim on a room stays ahead of
            // those that asked after it. Both fields are set before tell(), which stores the
            // copies.
            asker.ready = true;
            asker.at = std::max(at + std::clamp(firstAt - at, ComeBackMs, KeepMs), notBefore);
            return tell(asker.at, Standing::Full);
        }
        // asker refers into newPlaces and must not be used after this removal.
        newPlaces.remove(asked);
        line.append(Turn{place, at, false});
        index = line.size() - 1;
    }
    const qint64 slot = slotOf(line, index, bySign, at);
    const qint64 checkAt = std::max(slot, notBefore);
    // The place leaves the line because its check is now certain. admit() then books it in the
    // sign's count, which puts the next check a delay after this one.
    if (checkAt - at <= mayWaitMs)
    {
        line.remove(index);
        store();
        return checkAt;
    }
    Turn& turn = line[index];
    if (turn.fixed)
        return tell(turn.at, Standing::Turn);
    // Its turn is fixed once it is near and every place before it has its own.
    bool aheadFixed = true;
    for (int i = 0; i < index; ++i)
        aheadFixed = aheadFixed && line.at(i).fixed;
    // Once fixed, the time told holds, and slotOf() plans the later places around it.
    if (aheadFixed && checkAt - at <= KeepMs)
    {
        turn.fixed = true;
        turn.at = checkAt;
        return tell(slot, Standing::Turn);
    }
    // Told to come back within KeepMs to keep its place.
    turn.at = std::max(std::min(slot, at + KeepMs), notBefore);
    admission.ahead = index;
    admission.turnInMs = checkAt - at;
    return tell(std::min(slot, at + KeepMs), Standing::InLine);
}

// A summary window opens with the first event after the last one closed, not on a fixed beat; -1
// means that none is open. The old window is closed first so that its counts do not run into the
// new one.
void SignInDelays::openSummary(qint64 at)
{
    rollSummary(at);
    if (m_summaryStartedAt >= 0)
        return;
    m_summaryStartedAt = at;
    m_summaryStart = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

// Limits the lines about beginning waits in one summary window. Those over the limit are only
// counted, for rollSummary() to mention.
bool SignInDelays::mayAnnounce(qint64 at)
{
    openSummary(at);
    if (m_burstLines < BurstLinesPerMinute)
    {
        ++m_burstLines;
        return true;
    }
    ++m_burstsLeftOut;
    return false;
}

SignInDelays::Admission SignInDelays::admit(const QString& sign, const QString& origin, qint64 maxWaitMs,
                                            bool thisMachine, const QString& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 at = now();
    const QString pair = pairKey(sign, origin);
    // A device known for the sign counts its own attempts, wherever it is.
    const bool knownDevice = !device.isEmpty() && isKnown(sign, device);
    const QString devicePair = knownDevice ? pairKey(sign, device) : QString();
    // A guesser's every address and relay identity count together for the
    // sign; the places it was signed in from keep their own counts.
    const bool bySign = !thisMachine && !knownDevice && !isKnown(sign, origin);
    // These lookups make no entries, so a refused attempt adds nothing to the count tables.
    Count* byOrigin = find(m_origins, origin, at);
    Count* byPair = find(m_pairs, pair, at);
    Count* byDevice = knownDevice ? find(m_pairs, devicePair, at) : nullptr;
    Count* bySignAlone = bySign ? find(m_signs, signKey(sign), at) : nullptr;

    // Each further attempt is checked a delay after the one before (so
    // attempts that wait together are checked one delay apart).
    qint64 checkAt = at;
    // The longest of the delays decides. Attempts in flight follow each other: with 5 free
    // attempts, 1000 ms and the last check at 10000, one coming at 10100 is checked at 11000, and
    // the next, coming at 10200, at 13000.
    for (const Count* count : {byOrigin, byPair, byDevice})
        if (count != nullptr && count->attempts >= m_freeAttempts)
            checkAt = std::max(checkAt, count->lastCheckAt + delayAfter(count->attempts));
    Admission admission;
    const qint64 mayWaitMs = std::min(std::max<qint64>(maxWaitMs, 0), m_maxDelayMs);
    // The sign's checks from unknown places go to them in turn.
    if (bySignAlone != nullptr && bySignAlone->attempts >= m_freeAttempts)
    {
        const qint64 turnAt = takeTurn(sign, origin, *bySignAlone, at, checkAt, mayWaitMs, admission);
        admission.refused = turnAt < 0;
        // checkAt is replaced as well, because the counting below books the attempt at that time.
        if (!admission.refused)
            admission.waitMs = (checkAt = turnAt) - at;
    }
    else
    {
        admission.waitMs = checkAt - at;
        admission.refused = admission.waitMs > mayWaitMs;
    }
    if (admission.refused)
    {
        // Seen, so that a guesser kept refused is not forgotten; nothing is
        // made but the place's standing among the sign's unknown places.
        for (Count* count : {byOrigin, byPair, byDevice, bySignAlone})
            if (count != nullptr)
                count->lastSeen = at;
        return admission;
    }
    const auto count = [&](Count& counted, const QString& what)
    {
        // The attempt counts before its password is checked, so several sent at once cannot all
        // slip in under the same count. succeeded() takes it back.
        ++counted.attempts;
        counted.lastSeen = at;
        counted.lastCheckAt = std::max(counted.lastCheckAt, checkAt);
        if (counted.attempts <= m_freeAttempts || counted.announced)
            return;
        // Set even when the line is then left out, so an entry asks for its line just once.
        counted.announced = true;
        if (!mayAnnounce(at))
            return;
        admission.bursts.append(QString("Sign-in attempts %1 wait before their check: %2 attempts without "
                                        "a right password, each further one waits longer, up to %3 ms "
                                        "(setting 'server/signInMaxDelayMs'); said once until they stop")
                                    .arg(what)
                                    .arg(counted.attempts - 1)
                                    .arg(m_maxDelayMs));
    };
    // Made only now: the pair's entry may not outlive the origin's room.
    count(countOf(m_origins, origin, at), QString("from %1").arg(origin));
    count(countOf(m_pairs, pair, at), QString("for sign '%1' from %2").arg(Log::peerValue(sign), origin));
    if (knownDevice)
        count(countOf(m_pairs, devicePair, at),
              QString("for sign '%1' with a device it signed in from").arg(Log::peerValue(sign)));
    // Known places, known devices and this machine stay out of the sign's common count, so
    // guessing from elsewhere does not lengthen their waits.
    if (bySign)
        count(countOf(m_signs, signKey(sign), at),
              QString("for sign '%1' from places it was never signed in from").arg(Log::peerValue(sign)));
    return admission;
}

// Counts a failure for the summary only; the delays come from what admit() has booked. Once
// MaxSummarySigns are held, further signs go into one common number, except those from
// alwaysName().
void SignInDelays::noteFailure(const QString& sign, const QString& origin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    openSummary(now());
    const QString key = signKey(sign);
    auto it = m_failures.find(key);
    if (it == m_failures.end())
    {
        if (m_failures.size() >= MaxSummarySigns && !m_alwaysNamed.contains(key))
        {
            ++m_failuresOther;
            return;
        }
        it = m_failures.insert(key, Failures());
    }
    ++it->count;
    auto from = it->byOrigin.find(origin);
    if (from != it->byOrigin.end())
        ++from.value();
    else if (it->byOrigin.size() < MaxOriginsPerSign)
        it->byOrigin.insert(origin, 1);
    else
        ++it->otherOrigins;
}

// Closes a window that has run its time and writes its text, replacing one that was not fetched.
// Needs m_mutex held.
void SignInDelays::rollSummary(qint64 at)
{
    if (m_summaryStartedAt < 0 || at - m_summaryStartedAt < m_summaryWindowMs)
        return;
    if (!m_failures.isEmpty() || m_failuresOther > 0 || m_burstsLeftOut > 0)
    {
        std::vector<std::pair<qint64, QString>> signs;
        qint64 total = m_failuresOther;
        for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it)
        {
            signs.emplace_back(it->count, it.key());
            total += it->count;
        }
        const auto most = [](const auto& a, const auto& b)
        { return a.first != b.first ? a.first > b.first : a.second < b.second; };
        // Equal counts are ordered by name, so the text does not depend on the hash's order.
        std::sort(signs.begin(), signs.end(), most);
        // The most failed, then the always-named ones and those that signed
        // in after failures, however few their failures were.
        std::vector<size_t> chosen;
        int signedInAfter = 0;
        for (size_t i = 0; i < signs.size(); ++i)
        {
            const Failures& failures = m_failures[signs[i].second];
            if (i < size_t(NamedSigns) || m_alwaysNamed.contains(signs[i].second))
                chosen.push_back(i);
            else if (failures.signedInAfter && signedInAfter < NamedSignedInAfterFailures)
            {
                chosen.push_back(i);
                ++signedInAfter;
            }
        }
        QStringList named;
        for (const size_t i : chosen)
        {
            const Failures& failures = m_failures[signs[i].second];
            std::vector<std::pair<qint64, QString>> origins;
            for (auto it = failures.byOrigin.cbegin(); it != failures.byOrigin.cend(); ++it)
                origins.emplace_back(it.value(), it.key());
            std::sort(origins.begin(), origins.end(), most);
            QStringList from;
            for (size_t j = 0; j < origins.size() && j < size_t(NamedOrigins); ++j)
                from << QString("%1 (%2)").arg(origins[j].second).arg(origins[j].first);
            const qint64 otherOrigins = qint64(origins.size()) - qint64(from.size());
            QString fromText = from.join(QStringLiteral(", "));
            // otherOrigins counts failures and not places, so it adds just 1. With 10 places kept,
            // 3 of them named and some failures beyond those kept, the text says 8 more places.
            if (otherOrigins > 0 || failures.otherOrigins > 0)
                fromText +=
                    QString(" and %1 more places").arg(otherOrigins + (failures.otherOrigins > 0 ? 1 : 0));
            named << QString("sign '%1' %2 times, from %3%4")
                         .arg(Log::peerValue(signs[i].second))
                         .arg(signs[i].first)
                         .arg(fromText,
                              failures.signedInAfter ? QStringLiteral(", then signed in") : QString());
        }
        QString text =
            QString("Sign-in failures in the minute from %1: %2 in all").arg(m_summaryStart).arg(total);
        if (!named.isEmpty())
            text += QStringLiteral("; ") + named.join(QStringLiteral("; "));
        const qint64 otherSigns = qint64(signs.size()) - qint64(named.size());
        if (otherSigns > 0 || m_failuresOther > 0)
            text += QString("; and %1 more signs").arg(otherSigns + (m_failuresOther > 0 ? 1 : 0));
        // This alone is enough for a summary, which then says 0 failures in all.
        if (m_burstsLeftOut > 0)
            text += QString("; %1 more lines saying that attempts begin to wait were left out")
                        .arg(m_burstsLeftOut);
        m_summary = text;
    }
    // The next failure or beginning wait opens a new window. The names from alwaysName() stay.
    m_summaryStartedAt = -1;
    m_failures.clear();
    m_failuresOther = 0;
    m_burstLines = 0;
    m_burstsLeftOut = 0;
}

void SignInDelays::alwaysName(const QString& sign)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString key = signKey(sign);
    if (!m_alwaysNamed.contains(key) && m_alwaysNamed.size() < MaxAlwaysNamed)
        m_alwaysNamed << key;
}

void SignInDelays::noteSignedInAfterFailures(const QString& sign)
{
    // Marks only a sign that already has failures in the summary; for others nothing is made.
    auto it = m_failures.find(signKey(sign));
    if (it != m_failures.end())
        it->signedInAfter = true;
}

QString SignInDelays::takeSummary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rollSummary(now());
    QString text;
    text.swap(m_summary);
    return text;
}

void SignInDelays::failed(const QString& sign, const QString& origin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the session goes. The attempt itself was already counted in admit().
    m_sessions.remove(pairKey(sign, origin));
}

// Returns the places the caller should store. What was known before has to be asked before
// markKnown() runs, since afterwards this origin and device count as known.
QStringList SignInDelays::succeeded(const QString& sign, const QString& origin, const QString& password,
                                    const QString& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 at = now();
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    const QString pair = pairKey(sign, origin);
    noteSignedInAfterFailures(sign);
    // The pair starts anew, whereas the origin and the sign's common count below lose only a
    // little, because others' attempts are in them too.
    m_pairs.entries.remove(pair);
    const bool knownDevice = !device.isEmpty() && isKnown(sign, device);
    if (knownDevice)
        m_pairs.entries.remove(pairKey(sign, device));
    // The sign's count from unknown places took this attempt: it was no guess.
    if (!knownDevice && !isKnown(sign, origin))
        if (Count* bySign = find(m_signs, signKey(sign), at))
            bySign->attempts = std::max<qint64>(0, bySign->attempts - 1);
    QStringList toStore;
    if (markKnown(sign, origin, wallMs))
        toStore << origin;
    if (!device.isEmpty() && markKnown(sign, device, wallMs))
        toStore << device;
    // This attempt and one more: a guesser who knows one password gains one
    // attempt per right sign-in, and every attempt still keeps the delays.
    if (Count* byOrigin = find(m_origins, origin, at))
        byOrigin->attempts = std::max<qint64>(0, byOrigin->attempts - 2);
    // Without a password no new session is made, and one already there stays as it is.
    if (password.isEmpty())
        return toStore;
    if (!m_sessions.contains(pair) && m_sessions.size() >= MaxTracked)
    {
        // The table is full, so the session unused for longest makes way.
        auto quietest =
            std::min_element(m_sessions.begin(), m_sessions.end(),
                             [](const Session& a, const Session& b) { return a.lastSeen < b.lastSeen; });
        m_sessions.erase(quietest);
    }
    m_sessions.insert(pair, Session{digestOf(password), at});
    return toStore;
}

// Tells whether this password already signed the pair in, without touching the attempt counts.
// Each match renews the session, which ends after more than ForgetAfterMs without one. A wrong
// password leaves it in place; failed() is what removes it.
bool SignInDelays::signedIn(const QString& sign, const QString& origin, const QString& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 at = now();
    auto found = m_sessions.find(pairKey(sign, origin));
    if (found == m_sessions.end())
        return false;
    if (at - found->lastSeen > ForgetAfterMs)
    {
        m_sessions.erase(found);
        return false;
    }
    if (found->password != digestOf(password))
        return false;
    found->lastSeen = at;
    return true;
}

QString SignInDelays::originOf(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // An IPv6 address that only wraps an IPv4 one gets the IPv4 text, so both forms share one
    // count.
    if (mapped)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    // One network hands out any number of addresses of its /64.
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // The last 8 of the 16 bytes are cleared, which leaves the network part. turnPlaceOf()
    // recognises such origins by the ending added below.
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}
} // namespace VexoCore
