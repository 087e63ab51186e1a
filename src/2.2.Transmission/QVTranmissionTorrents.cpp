// The torrent list, the torrent commands, the adds and the torrent detail.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "OVProgressHUD.h"
#include "QVBencode.h"
#include "QVTranmission.h"
#include "QVTranmissionPrivate.h"
#include "fnd/file.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/notifications.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "fnd/url.h"

using fnd::json::Array;
using fnd::json::Object;
using fnd::json::Value;

namespace {

// One shared empty list, built on first use. It stands in for a null pointer, so that a caller of
// getTorrentList can walk the result without testing it.
const QVTorrentList& emptyList() {
  static const QVTorrentList e = std::make_shared<const std::vector<QVTorrentSummary>>();
  return e;
}

// Ties a JSON key to its bit in QVTorrentSummary::present and to its case in assign.
struct NamedMember {
  std::string_view name;
  QVTorrentSummary::Member member;
};
// fromObject walks this table, while memberNamed holds the same names in its switch. A member
// added here must be added there and in assign too, or the two ways of reading a torrent will
// disagree about it.
constexpr NamedMember kSummaryMembers[] = {
    {"rateUpload", QVTorrentSummary::kRateUpload},     {"rateDownload", QVTorrentSummary::kRateDownload},
    {"totalSize", QVTorrentSummary::kTotalSize},       {"percentDone", QVTorrentSummary::kPercentDone},
    {"name", QVTorrentSummary::kName},                 {"uploadedEver", QVTorrentSummary::kUploadedEver},
    {"status", QVTorrentSummary::kStatus},             {"id", QVTorrentSummary::kId},
    {"isFinished", QVTorrentSummary::kIsFinished},     {"leftUntilDone", QVTorrentSummary::kLeftUntilDone},
    {"peersSendingToUs", QVTorrentSummary::kPeersSendingToUs}, {"seeders", QVTorrentSummary::kSeeders},
    {"hashString", QVTorrentSummary::kHashString},
};

std::string argumentsText(const Object& args) { return fnd::json::write(args); }

// Asked for by getTorrentInfo for a single torrent. Files, peers, pieces and trackers make this
// answer large, which is why the list update uses kListFields instead.
const char* const kDetailFields[] = {
    "activityDate", "addedDate", "bandwidthPriority", "comment", "corruptEver", "creator", "dateCreated",
    "desiredAvailable", "doneDate", "downloadDir", "downloadedEver", "downloadLimit", "downloadLimited", "error",
    "errorString", "eta", "etaIdle", "files", "fileStats", "hashString", "haveUnchecked", "haveValid",
    "honorsSessionLimits", "id", "isFinished", "isPrivate", "isStalled", "leftUntilDone", "magnetLink",
    "manualAnnounceTime", "maxConnectedPeers", "metadataPercentComplete", "name", "peer-limit", "peers",
    "peersConnected", "peersFrom", "peersGettingFromUs", "peersSendingToUs", "percentDone", "pieces", "pieceCount",
    "pieceSize", "priorities", "queuePosition", "rateDownload", "rateUpload", "recheckProgress",
    "secondsDownloading", "secondsSeeding", "seedIdleLimit", "seedIdleMode", "seedRatioLimit", "seedRatioMode",
    "sizeWhenDone", "startDate", "status", "trackers", "trackerStats", "totalSize", "torrentFile", "uploadedEver",
    "uploadLimit", "uploadLimited", "uploadRatio", "wanted", "webseedsSendingToUs"};

// Asked for on each list update. Besides what is displayed, findIn depends on four of these:
// "hashString" and "id" to recognize a torrent, "name" and "totalSize" when only its looks are
// left to go by. Dropping one of them would weaken how the selection is followed.
const char* const kListFields[] = {"rateUpload", "rateDownload", "totalSize",  "percentDone",   "name",      "uploadedEver",
                                   "status",     "id",           "isFinished", "leftUntilDone", "hashString"};

// The arguments of a command for one torrent: "ids" first, then the others.
std::string idsAndArguments(Value ids, const Object& others) {
  Object args;
  args["ids"] = std::move(ids);
  // A member called "ids" in the others would replace the ids set above, so callers pass only the
  // remaining arguments.
  for (const auto& member : others) args[member.key()] = member.value();
  return argumentsText(args);
}

// Gives an add that was refused before sending the same shape as an answered one, so callers read
// "result" and "statuscode" in both cases. The "0" takes the place of an HTTP status, since no
// exchange took place.
QVAddResult failedAdd(const std::string& why) {
  QVAddResult r;
  r["result"] = why;
  r["statuscode"] = "0";
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The list

// ---------------------------------------------------------------------------------------------
// A torrent summary

QVTorrentSummary::Member QVTorrentSummary::memberNamed(std::string_view key) {
  // Told apart by length, then by first letter, before one name is compared (this runs once per
  // member of every torrent of every update). Names as in kSummaryMembers.
  auto is = [key](std::string_view name, Member m) { return key == name ? m : Member(0); };
  // An empty key goes to the default case, so key[0] is only read when there is a first letter.
  // Each candidate is still compared in full: "hashStrong" has 10 letters and an 'h', fails the
  // comparison and gives Member(0).
  switch (key.size()) {
    case 2: return is("id", kId);
    case 4: return is("name", kName);
    case 6: return is("status", kStatus);
    case 7: return is("seeders", kSeeders);
    case 9: return is("totalSize", kTotalSize);
    case 10:
      switch (key[0]) {
        case 'r': return is("rateUpload", kRateUpload);
        case 'i': return is("isFinished", kIsFinished);
        case 'h': return is("hashString", kHashString);
        default: return Member(0);
      }
    case 11: return is("percentDone", kPercentDone);
    // Only two known names have 12 letters. Any key that does not begin with 'r' is compared with
    // "uploadedEver", and an unknown one ends as Member(0) there.
    case 12: return key[0] == 'r' ? is("rateDownload", kRateDownload) : is("uploadedEver", kUploadedEver);
    case 13: return is("leftUntilDone", kLeftUntilDone);
    case 16: return is("peersSendingToUs", kPeersSendingToUs);
    default: return Member(0);
  }
}

// Stores one member from its JSON value. A null pointer is allowed and means that the member was
// sent but holds nothing usable.
void QVTorrentSummary::assign(Member member, const Value* v) {
  using namespace fnd::json;
  // The bit is set whatever the value turns out to be, so a member sent with an unusable value
  // still counts in memberCount and stays distinct from a member that was not sent.
  present |= member;
  switch (member) {
    case kRateUpload: rateUpload = toInt64(v); break;
    case kRateDownload: rateDownload = toInt64(v); break;
    case kTotalSize: totalSize = toInt64(v); break;
    case kPercentDone: percentDone = toDouble(v); break;
    case kName: name = toString(v); break;
    case kUploadedEver: uploadedEver = toInt64(v); break;
    case kStatus: status = toInt32(v); break;
    // The id stays a JSON value, so its original kind survives for operator==. Anything but a
    // number or a bool becomes JSON null. A bool is kept here, yet idOf finds no torrent id in it.
    case kId: id = v && (v->is_number() || v->is_bool()) ? *v : Value(nullptr); break;
    case kIsFinished: isFinished = toBool(v); break;
    case kLeftUntilDone: leftUntilDone = toInt64(v); break;
    case kPeersSendingToUs: peersSendingToUs = toInt32(v); break;
    case kSeeders: seeders = toInt32(v); break;
    case kHashString: hashString = toString(v); break;
  }
}

// Builds a summary from a parsed object by looking up each name of the table. An array or object
// where a plain value belongs is handed to assign as null: the member is marked present, its
// content is not used.
QVTorrentSummary QVTorrentSummary::fromObject(const Object& o) {
  QVTorrentSummary s;
  for (const NamedMember& m : kSummaryMembers)
    if (const Value* v = o.if_contains(m.name)) s.assign(m.member, v->is_structured() ? nullptr : v);
  return s;
}

// Counts the bits set in present, so a member assigned twice counts once: a summary given "id",
// "name" and then "id" again yields 2.
size_t QVTorrentSummary::memberCount() const { return static_cast<size_t>(__builtin_popcount(present)); }

// Equality here means that nothing about the row differs, including which members were sent. The
// kind of the id is compared beside its value, so 3 and 3.0 are different here although idOf reads
// both as torrent 3.
bool QVTorrentSummary::operator==(const QVTorrentSummary& o) const {
  return rateUpload == o.rateUpload && rateDownload == o.rateDownload && totalSize == o.totalSize &&
         // the same bits: two NaNs never come from JSON, and -0 differs from 0 in what a cell prints
         std::memcmp(&percentDone, &o.percentDone, sizeof percentDone) == 0 && name == o.name &&
         uploadedEver == o.uploadedEver && status == o.status && id == o.id && id.kind() == o.id.kind() &&
         isFinished == o.isFinished && leftUntilDone == o.leftUntilDone && peersSendingToUs == o.peersSendingToUs &&
         seeders == o.seeders && hashString == o.hashString && present == o.present;
}

// ---------------------------------------------------------------------------------------------
// A chosen torrent

std::optional<int64_t> QVTorrentChoice::idOf(const QVTorrentSummary& s) { return idOf(s.id); }

// Brings the number kinds JSON can deliver to one int64_t, so ids can be compared whichever way
// they were written. Strings, bools and null give no id.
std::optional<int64_t> QVTorrentChoice::idOf(const Value& v) {
  if (v.is_int64()) return v.as_int64();
  if (v.is_uint64()) {
    // Without this bound the cast would wrap: the largest uint64_t would become -1, the value
    // QVTorrentChoice::of uses for a missing id.
    if (v.as_uint64() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v.as_uint64());
  }
  if (v.is_double()) {
    // A whole number sent in floating point ("3.0") is the same id; anything else names no torrent.
    const double d = v.as_double();
    // 3.0 passes and becomes 3, while 3.5 differs from its truncation and is refused. The limit
    // lies a little below 2^63 (about 9.22e18), because casting a double outside the range of
    // int64_t is undefined behaviour.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// Records everything findIn may need later to recognize the torrent: the hash, the id with the
// session it belongs to, and the name and size. A summary without a usable id gets -1.
QVTorrentChoice QVTorrentChoice::of(const QVTorrentSummary& s, std::string sessionID) {
  QVTorrentChoice c;
  c.id = idOf(s).value_or(-1);
  c.hashString = s.hashString.value_or(std::string());
  c.name = s.name;
  c.totalSize = s.totalSize;
  c.sessionID = std::move(sessionID);
  return c;
}

// The hash decides whenever both sides have one, even against an equal id: a choice with id 3 and
// hash "ab" is not the row with id 3 and hash "cd". Only when either side lacks a hash do the ids
// decide, and a row without an id then matches nothing.
bool QVTorrentChoice::isTorrent(std::optional<int64_t> rowId, const std::optional<std::string>& rowHash) const {
  if (isNone()) return false;
  if (!hashString.empty() && rowHash && !rowHash->empty()) return *rowHash == hashString;
  return rowId && *rowId == id;
}

bool QVTorrentChoice::isTorrent(const QVTorrentSummary& s) const { return isTorrent(idOf(s), s.hashString); }

std::optional<QVTorrentChoice> _QVTrans::findIn(const QVTorrentList& list, const QVTorrentChoice& torrent,
                                                const std::string& sessionID) {
  // The strongest evidence is tried first: the hash, then the id within the same session, then
  // name and size. A match is returned as a fresh choice made from the row, so it carries the
  // row's current id and the given session.
  if (!list || torrent.isNone()) return std::nullopt;
  // A choice with a hash is settled by the hash alone. Going on to the id after a miss could pick
  // another torrent that has since received the same number.
  if (!torrent.hashString.empty()) {
    for (const QVTorrentSummary& s : *list)
      if (s.hashString == torrent.hashString) return QVTorrentChoice::of(s, sessionID);
    return std::nullopt;
  }
  // An id only has meaning in the session whose list it came from, so it is trusted only if the
  // sessions are equal.
  if (torrent.sessionID == sessionID) {
    for (const QVTorrentSummary& s : *list)
      if (QVTorrentChoice::idOf(s) == torrent.id) return QVTorrentChoice::of(s, sessionID);
    return std::nullopt;
  }
  // Another session may number the torrents otherwise: the one torrent that looks as the user saw it.
  const QVTorrentSummary* match = nullptr;
  // For a choice named "a" of size 700, the rows "a"/700 and "a"/900 give the first one. A further
  // row "a"/700 makes the match ambiguous and the result empty. The loop has to run to the end to
  // notice that.
  for (const QVTorrentSummary& s : *list) {
    if (s.name != torrent.name || s.totalSize != torrent.totalSize) continue;
    if (match) return std::nullopt;  // two of them: neither is surely the one chosen
    match = &s;
  }
  if (!match) return std::nullopt;
  return QVTorrentChoice::of(*match, sessionID);
}

// ---------------------------------------------------------------------------------------------
// The selection

QVTorrentChoice _QVTrans::selection() const {
  std::lock_guard lock(selectionMu_);
  return selection_;
}

int64_t _QVTrans::selectedidx() const {
  std::lock_guard lock(selectionMu_);
  return selection_.id;
}

void _QVTrans::setSelectedidx(int64_t id) { select(id, std::nullopt); }

// choiceFor takes and releases the list lock before the selection lock is taken here. The methods
// of this class shown here keep the two locks apart, so no lock order between them has to be
// observed; keep it that way. A negative id clears the selection.
void _QVTrans::select(int64_t id, const std::optional<std::string>& hash) {
  QVTorrentChoice choice = choiceFor(id, hash);
  std::lock_guard lock(selectionMu_);
  selection_ = std::move(choice);
}

void _QVTrans::clearSelection() {
  std::lock_guard lock(selectionMu_);
  selection_ = QVTorrentChoice();
}

// Turns a bare id, and a hash if there is one, into a full choice using the list now held. A
// negative id gives the empty choice.
QVTorrentChoice _QVTrans::choiceFor(int64_t id, const std::optional<std::string>& hash) const {
  if (id < 0) return QVTorrentChoice();
  QVTorrentList list;
  std::string sid;
  {
    // List and session id are copied under one lock so that they belong together. The records are
    // const behind a shared pointer, so the search below can go on unlocked while an update swaps
    // in another list.
    std::lock_guard lock(torrentListLock_);
    list = torrentList_;
    sid = listSessionID_;
  }
  if (list) {
    if (hash && !hash->empty())
      for (const QVTorrentSummary& s : *list)
        if (s.hashString == hash) return QVTorrentChoice::of(s, sid);
    for (const QVTorrentSummary& s : *list)
      if (QVTorrentChoice::idOf(s) == id) return QVTorrentChoice::of(s, sid);
  }
  // No row matched, or there is no list yet. The choice still carries what the caller gave, so a
  // command can name the torrent; name and size stay unset.
  QVTorrentChoice c;
  c.id = id;
  c.hashString = hash.value_or(std::string());
  c.sessionID = sid;
  return c;
}

// The session under which the held list was stored. It can lag behind sessionID() once the daemon
// has issued a new one, and that difference is what tells an old id from a current one.
std::string _QVTrans::listSessionID() const {
  std::lock_guard lock(torrentListLock_);
  return listSessionID_;
}

// ---------------------------------------------------------------------------------------------
// The list

void _QVTrans::replaceTorrentList(QVTorrentList list, const std::string& sessionID) {
  // A second reference to the new list: after the swap below, `list` holds the old one, and the
  // selection is then matched against `now` without the list lock.
  const QVTorrentList now = list;
  {
    std::lock_guard lock(torrentListLock_);
    torrentList_.swap(list);
    // Set in the same locked step as the list. Were it set separately, choiceFor could pair new
    // ids with the old session.
    listSessionID_ = sessionID;
  }
  // The selection follows its torrent, which may carry another id now (a restarted daemon
  // numbers its torrents anew); a torrent no longer listed is no longer selected.
  bool changed = false;
  {
    std::lock_guard lock(selectionMu_);
    if (!selection_.isNone()) {
      std::optional<QVTorrentChoice> found = findIn(now, selection_, sessionID);
      if (!found) {
        fnd::logf("The selected torrent %lld is no longer listed; nothing is selected\n",
                  static_cast<long long>(selection_.id));
        selection_ = QVTorrentChoice();
        changed = true;
      } else {
        if (found->id != selection_.id)
          fnd::logf("The selected torrent is listed as %lld now (was %lld)\n", static_cast<long long>(found->id),
                    static_cast<long long>(selection_.id));
        // Only another id counts as a change. A torrent selected as 4 and now listed as 2 is
        // announced; one still listed as 4 has its name, size and session refreshed silently.
        changed = found->id != selection_.id;
        selection_ = std::move(*found);
      }
    }
  }
  // Posted after both locks are released, so an observer that asks for selection() does not meet a
  // lock held by this method.
  if (changed) {
    fnd::dispatchMain([] { fnd::NotificationCenter::defaultCenter().post(kQVTorrentSelectionDidChangeNotification); });
  }
  // The replaced list (when no copy holds it) is freed here, off the locks.
}

// Stores a list without touching the selection, unlike replaceTorrentList. updateAllTorrents uses
// it to empty the list when there is no session, so the chosen torrent can be found again after
// reconnecting.
void _QVTrans::setTorrentList(QVTorrentList list) {
  const std::string sid = sessionID();
  {
    std::lock_guard lock(torrentListLock_);
    torrentList_.swap(list);
    listSessionID_ = sid;
  }
  // The replaced list (when no copy holds it) is freed here, off the lock.
}

// Hands out a snapshot, never null. Later updates replace the pointer rather than the records, so
// the caller may keep reading its copy without a lock.
QVTorrentList _QVTrans::getTorrentList() const {
  fnd::log("getTorrentList\n");
  QVTorrentList copy;
  {
    std::lock_guard lock(torrentListLock_);
    copy = torrentList_;
  }
  fnd::log("finished getTorrentList\n");
  return copy ? copy : emptyList();
}

// Fetches the list and waits for the answer. Returns true once a new list is in place; failure, if
// given, receives the reason or an empty string.
bool _QVTrans::updateAllTorrents(std::string* failure) {
  // Stays true for the whole update, so each way out has to reset it, the early return included.
  bUpdating_.store(true);
  fnd::log("updateAllTorrents\n");
  // Without a session nothing is sent. The list is emptied here, whereas a request that fails
  // further down leaves it standing.
  if (sessionID().empty()) {
    fnd::log("Tried to update all torrents, but session is is empty!!!");
    setTorrentList(emptyList());
    bUpdating_.store(false);
    if (failure) *failure = "Error: Not connected";
    return false;
  }
  Array fields;
  for (const char* f : kListFields) fields.emplace_back(f);
  Object args;
  args["fields"] = std::move(fields);
  // Read straight into the records where the answer arrives: on the request's worker when the main
  // thread waits for it, so frames go on meanwhile. Only the swap happens here, under the lock.
  // Room for as many records as the list holds now: the next list is mostly the same torrents.
  size_t expected = 0;
  {
    std::lock_guard lock(torrentListLock_);
    if (torrentList_) expected = torrentList_->size();
  }
  // May run on another thread, so it captures the expected count by value and touches no member of
  // this object.
  const AnswerReader listReader = [expected](const std::string& body, bool& validUtf8) {
    return std::any(torrentListFromText(body, expected, &validUtf8));
  };
  auto result = sendCommandRead(QVSOAPRequest("torrent-get", argumentsText(args)), listReader);
  TorrentListAnswer parsed;
  // The pointer form of any_cast gives null instead of throwing when the reading is empty or of
  // another type, and the body is then parsed here.
  if (auto* read = std::any_cast<TorrentListAnswer>(&result->reading())) parsed = std::move(*read);
  else parsed = torrentListFromBody(result->response());  // an answer the reader did not take
  auto& [answerResult, list] = parsed;
  std::string why = qvtrans::failureReason(*result, answerResult);
  // An earlier reason takes precedence. This one covers an answer that reports no failure and yet
  // yields no list.
  if (why.empty() && !list) why = "Error: Unreadable answer";
  if (why.empty()) {
    // The answer came under the session id held now (a 409 on the way renewed it).
    replaceTorrentList(QVTorrentList(std::move(list)), sessionID());
    // Raised only after the list is swapped, so whoever sees the flag finds the new list.
    bNewData_.store(true);
  } else {
    // A failed update says nothing about the daemon's torrents: the list shown stays as it was.
    fnd::log(fnd::format("updateAllTorrents failed: %@; the torrent list is kept\n", fnd::logValue(why)));
  }
  bUpdating_.store(false);
  fnd::log("finished updateAllTorrents\n");
  if (failure) *failure = why;
  return why.empty();
}

// ---------------------------------------------------------------------------------------------
// Commands

std::shared_ptr<QVSOAPResult> _QVTrans::sendForTorrent(const char* method, Object args, QVTorrentChoice& torrent,
                                                       std::string* failure) {
  // A null result means there is no answer to examine and the reason is in failure. A non-null
  // result may still report an error, so callers pass it to failureReason.
  auto fail = [&](const std::string& why) -> std::shared_ptr<QVSOAPResult> {
    if (failure) *failure = why;
    return nullptr;
  };
  if (torrent.isNone()) return fail(kQVNoTorrentSelected);
  if (!torrent.hashString.empty()) {
    // The hash names the same torrent in every session of the daemon.
    Array ids;
    ids.emplace_back(torrent.hashString);
    return sendCommand(QVSOAPRequest(method, idsAndArguments(Value(std::move(ids)), args)));
  }
  std::shared_ptr<QVSOAPResult> result;
  // Without a hash, the id must match the session. Take a choice with id 5 from session A: round
  // one sends 5 and gets a 409 that brings session B. Round two sees that A differs from B,
  // fetches the list, finds the torrent there, say as 2, and sends 2. A second 409 is returned to
  // the caller as it is.
  for (int round = 0; round < 2; ++round) {
    if (torrent.sessionID != sessionID()) {
      fnd::logf("%@: the torrent %lld was listed in another session; finding it in a new list\n", method,
                static_cast<long long>(torrent.id));
      std::string why;
      if (!updateAllTorrents(&why)) return fail(why);
      QVTorrentList list;
      std::string sid;
      {
        std::lock_guard lock(torrentListLock_);
        list = torrentList_;
        sid = listSessionID_;
      }
      std::optional<QVTorrentChoice> found = findIn(list, torrent, sid);
      if (!found) return fail(kQVTorrentGone);
      // Written through the caller's reference, so a following command, such as the removal after
      // the check in deleteTorrent, starts from the torrent's current id and session.
      torrent = std::move(*found);
      // The new list supplied a hash, so the call starts over and takes the hash branch at the
      // top. It therefore nests only one level deep.
      if (!torrent.hashString.empty()) return sendForTorrent(method, std::move(args), torrent, failure);
    }
    // Not re-sent after a 409: under a new session the id may name another torrent.
    result = exchange(requestText(QVSOAPRequest(method, idsAndArguments(Value(torrent.id), args))), requestTimeout(),
                      false, nullptr, true);
    if (result->statuscode() != "409") break;
  }
  return result;
}

// Starts or stops one torrent and waits for the answer. True means the daemon reported no failure;
// failure, if given, is then set to an empty string.
bool _QVTrans::startTorrent(const QVTorrentChoice& torrent, bool start, std::string* failure) {
  fnd::log("startTorrent\n");
  if (torrent.isNone()) {
    // A request always names its torrent: "ids" -1 would reach the daemon and change nothing.
    fnd::log("startTorrent: no torrent selected; nothing sent\n");
    if (failure) *failure = kQVNoTorrentSelected;
    return false;
  }
  // A copy, because sendForTorrent may replace the choice with the torrent's current one. The log
  // line below then shows the id last used.
  QVTorrentChoice named = torrent;
  std::string why;
  auto result = sendForTorrent(start ? "torrent-start" : "torrent-stop", Object(), named, &why);
  fnd::log(fnd::format("onoffchanged to %@, index:%@\n", start ? "on" : "off", static_cast<long long>(named.id)));
  // With a null result, why already holds the reason from sendForTorrent and must not be
  // overwritten.
  if (result) why = qvtrans::failureReason(*result, result->getResponseDict());
  if (!why.empty()) fnd::log(fnd::format("startTorrent failed: %@\n", fnd::logValue(why)));
  if (failure) *failure = why;
  return why.empty();
}

bool _QVTrans::startTorrent(int64_t id, bool start, std::string* failure) {
  return startTorrent(choiceFor(id), start, failure);
}

bool _QVTrans::startTorrent(bool start) { return startTorrent(selection(), start); }

// True only says that the removal was started. Its outcome is shown by the progress display when
// deleteTorrent ends.
bool _QVTrans::deleteTorrentAsynch(const QVTorrentChoice& torrent) {
  if (torrent.isNone()) {
    fnd::log("deleteTorrent: no torrent selected; nothing sent\n");
    return false;
  }
  OVProgressHUD::showWithStatus(std::string("Deleting torrent..."));
  // Keeps this object alive until the thread is done, which requires that a shared_ptr already
  // owns it. The torrent is captured by value, so a later change of selection cannot redirect the
  // removal.
  auto self = shared_from_this();
  fnd::startThread("removal", [self, torrent] { self->deleteTorrent(torrent); });
  return true;
}

bool _QVTrans::deleteTorrentAsynch(int64_t id) { return deleteTorrentAsynch(choiceFor(id)); }

// Makes several requests in turn and waits for each, hence the thread in deleteTorrentAsynch. The
// removal is sent only if the check before it left why empty.
bool _QVTrans::deleteTorrent(const QVTorrentChoice& torrent, std::string* failure) {
  fnd::log("deleteTorrent\n");
  QVTorrentChoice named = torrent;
  std::string why;
  // The daemon answers "success" to a removal of a torrent it does not hold: ask first.
  Array fields;
  fields.emplace_back("id");
  fields.emplace_back("hashString");
  Object check;
  check["fields"] = std::move(fields);
  if (auto held = sendForTorrent("torrent-get", std::move(check), named, &why)) {
    auto answer = held->getResponseDict();
    why = qvtrans::failureReason(*held, answer);
    if (why.empty()) {
      const Object* a = fnd::json::memberObject(answer->as_object(), "arguments");
      const Array* torrents = a ? fnd::json::memberArray(*a, "torrents") : nullptr;
      // An empty array is a proper answer saying the torrent is not held. A missing array means
      // the answer cannot be used. Both stop the removal, with different reasons.
      if (!torrents) why = "Error: Unreadable answer";
      else if (torrents->empty()) why = kQVTorrentGone;
    }
  }
  if (why.empty()) {
    Object args;
    args["delete-local-data"] = "true";
    if (auto result = sendForTorrent("torrent-remove", std::move(args), named, &why))
      why = qvtrans::failureReason(*result, result->getResponseDict());
  }
  // Done after a failure as well, so a torrent that proved to be gone leaves the list. The outcome
  // of this refresh does not alter the reason reported below.
  updateAllTorrents();
  if (why.empty()) {
    OVProgressHUD::dismissWithSuccess(std::string("Deleted!!"));
    fnd::log("torrent is deleted");
  } else {
    OVProgressHUD::dismissWithError(fnd::format("Delete failed!\n%@", why));
    fnd::log(fnd::format("failed to delete torrent: %@\n", fnd::logValue(why)));
  }
  if (failure) *failure = why;
  return why.empty();
}

// ---------------------------------------------------------------------------------------------
// Adds

QVAddResult _QVTrans::addResultFrom(const QVSOAPResult& result) {
  QVAddResult out;
  if (auto answer = result.getResponseDict(); answer && answer->is_object()) out = std::move(answer->as_object());
  // Set after the answer's members are taken over, so the HTTP status replaces any member of that
  // name. An answer that is not an object leaves this as the only entry.
  out["statuscode"] = result.statuscode();
  return out;
}

// Accepts a file URL or an absolute path, reads the file here and passes its bytes on, so the
// daemon needs no access to this file system.
QVAddResult _QVTrans::addTorrentFile(const std::string& fileUrl) {
  fnd::log(fnd::format("addTorrent URL = %@", fnd::url::redactForLog(fileUrl)));
  std::optional<std::string> path = fnd::url::filePath(fileUrl);
  if (!path && !fileUrl.empty() && fileUrl.front() == '/') path = fileUrl;
  if (!path) {
    fnd::log("addTorrentFile: not a file URL; nothing sent\n");
    return failedAdd("Cannot read the torrent file: not a file URL");
  }
  // The size limit applies while reading, before the contents are checked or encoded.
  fnd::FileBytes file = fnd::readFileBytes(*path, kQVMaxTorrentFileBytes);
  if (!file.bytes) {
    // The default text remains for each error without a case of its own below.
    const char* why = "it cannot be read";
    switch (file.error) {
      case fnd::FileReadError::NotFound: why = "it does not exist"; break;
      case fnd::FileReadError::NotRegular: why = "it is not a regular file"; break;
      case fnd::FileReadError::TooLarge: why = "it is larger than 16 MiB"; break;
      default: break;
    }
    fnd::log(fnd::format("addTorrentFile: cannot read the torrent file, %@; nothing sent\n", why));
    return failedAdd(fnd::format("Cannot read the torrent file: %@", why));
  }
  return addTorrentData(*file.bytes);
}

QVAddResult _QVTrans::addTorrentData(const std::string& bytes) {
  fnd::log("addTorrentData\n");
  // Only a torrent goes to the daemon: a handed-over file may be anything readable.
  if (!qvbencode::isTorrentFile(bytes)) {
    fnd::log(fnd::format("addTorrentData: the file (%lld bytes) is not a torrent file; nothing sent\n",
                         static_cast<long long>(bytes.size())));
    return failedAdd("Cannot add the file: it is not a torrent file");
  }
  Object args;
  // The daemon takes file contents as base64 text in "metainfo", since raw bytes cannot travel in
  // a JSON string.
  args["metainfo"] = QVUtility::Data2Base64(std::string_view(bytes));
  // The file's contents stay out of the log (a private tracker's pass key is in them): the
  // method, the member and the size only.
  Object loggedArgs;
  loggedArgs["metainfo"] = fnd::format("(%lld bytes of file contents, not logged)", static_cast<long long>(bytes.size()));
  // Built by the same functions as the real request, so the logged text has its form with only the
  // contents replaced.
  const std::string loggedText = requestText(QVSOAPRequest("torrent-add", argumentsText(loggedArgs)));
  auto result = sendCommandLogged(QVSOAPRequest("torrent-add", argumentsText(args)), &loggedText, true);
  return addResultFrom(*result);
}

QVAddResult _QVTrans::addTorrentURL(const std::string& url) {
  const std::string logged = fnd::url::redactForLog(url);
  fnd::log(fnd::format("addTorrentURL URL = %@", logged));
  auto parsed = fnd::url::parse(url);
  // Checked before anything is sent. The daemon would take a plain path in "filename" as a file on
  // its own machine, so only links get through; an ftp URL, for instance, ends in failedAdd.
  if (!parsed || !(parsed->scheme == "http" || parsed->scheme == "https" || parsed->scheme == "magnet")) {
    fnd::log("addTorrentURL: only http, https and magnet URLs are sent; nothing sent\n");
    return failedAdd("Unsupported URL: only http, https and magnet links can be added");
  }
  Object args;
  args["filename"] = url;
  Object loggedArgs;
  // The real URL goes into the request, the redacted one into the text that is logged. The two
  // argument objects must not be mixed up.
  loggedArgs["filename"] = logged;
  QVSOAPRequest request("torrent-add", argumentsText(args));
  const std::string loggedText = requestText(QVSOAPRequest("torrent-add", argumentsText(loggedArgs)));
  auto result = sendCommandLogged(request, &loggedText, true);
  return addResultFrom(*result);
}

// ---------------------------------------------------------------------------------------------
// Detail

std::shared_ptr<QVTorrentInfo> _QVTrans::torrentInfoFrom(const std::optional<Value>& answer) {
  // Never returns null. If the answer holds no torrent, the record is filled from an empty object,
  // which is why getTorrentInfo examines the answer before calling this.
  auto info = std::make_shared<QVTorrentInfo>();
  info->setFiles({});
  static const Object empty;
  const Object* torrent = nullptr;
  if (answer && answer->is_object()) {
    if (const Object* a = fnd::json::memberObject(answer->as_object(), "arguments")) {
      if (const Array* torrents = fnd::json::memberArray(*a, "torrents"); torrents && !torrents->empty()) {
        torrent = torrents->front().if_object();
      }
    }
  }
  if (!torrent) fnd::log("getTorrentDetailInfo: the answer holds no torrent\n");
  info->fillFrom(torrent ? *torrent : empty);
  return info;
}

std::shared_ptr<QVTorrentInfo> _QVTrans::getTorrentInfo(int64_t id, std::string* failure) {
  return getTorrentInfo(choiceFor(id), failure);
}

// Returns null when there is no detail to show, with the reason in failure. On success failure is
// left untouched, unlike in the commands above, so callers should go by the pointer.
std::shared_ptr<QVTorrentInfo> _QVTrans::getTorrentInfo(const QVTorrentChoice& torrent, std::string* failure) {
  fnd::log("getTorrentDetailInfo\n");
  Array fields;
  for (const char* f : kDetailFields) fields.emplace_back(f);
  Array ids;
  // The hash is preferred because it names the torrent in any session; the id is used only when
  // the choice has none.
  if (!torrent.hashString.empty()) ids.emplace_back(torrent.hashString);
  else ids.emplace_back(torrent.id);
  Object args;
  args["fields"] = std::move(fields);
  args["ids"] = std::move(ids);
  auto result = sendCommandLogged(QVSOAPRequest("torrent-get", argumentsText(args)), nullptr, false);
  auto answer = result->getResponseDict();

  // A failed request or an answer without the torrent gives no detail: the panel must not show
  // empty fields (1970 dates, missing texts) as the torrent's information.
  std::string why = qvtrans::failureReason(*result, answer);
  // Tells three cases apart: no "torrents" array or a first entry that is no object is unreadable,
  // and an empty array means the torrent is gone. Past these checks torrentInfoFrom is sure to
  // find a torrent object.
  if (why.empty()) {
    const Object* a = fnd::json::memberObject(answer->as_object(), "arguments");
    const Array* torrents = a ? fnd::json::memberArray(*a, "torrents") : nullptr;
    if (!torrents) why = "Error: Unreadable answer";
    else if (torrents->empty()) why = kQVTorrentGone;
    else if (!torrents->front().is_object()) why = "Error: Unreadable answer";
  }
  if (!why.empty()) {
    fnd::log(fnd::format("getTorrentDetailInfo failed: %@\n", why));
    if (failure) *failure = why;
    return nullptr;
  }
  auto info = torrentInfoFrom(answer);
  fnd::log("finished getTorrentDetailInfo\n");
  return info;
}
