#pragma once
// Runs of the Telegram helper program: one run per upload, link or unlink,
// in the owner's working folder under the helper's folder. The server passes
// the run its arguments, answers the helper's request for the login code
// ("code.json" -> "codeOut.json", the code taken from the owner's settings
// row), copies the helper's "status" text into the owner's settings row (and
// the archive row of an upload), and reads "err.json" after the run.
// One run at a time for all owners (telegramRunMutex); a link or unlink
// first cancels the owner's run that is in its exchange and waits for it.
// Thread: the job's own (an upload job, the account link's job); every call
// opens the worker connections it needs.
#include "vexoDMS/jobs/HelperRun.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

namespace Corvane
{
struct telegramManager;

// One run of the helper: no argument unlinks, one (the phone) links, five
// upload (archiveId is invalid for link and unlink). True when the run
// started, ended by itself and left no "err.json". A cancelled run throws
// std::runtime_error ("external kill", or "external kill code" while it
// waited for the code).
bool invokeTelegram(const QStringList& args, const QVariant& idOwner, const QVariant& archiveId);

// Makes the owner's working folder (owner-only; one level, its parent holds
// the program), clears the four exchange files of an earlier run in it and
// sets the run's working folder.
void startProcessTelegram(HelperRun& run, const QVariant& idOwner);

// Runs the program, answering its code request and copying its status while
// it runs, and once more after it ended. Whatever way it ends, the owner's
// "isLinking", "isNeedToConfirmCode" and "isCodeChecking" are set false.
HelperRun::Result exchangeTelegramCode(HelperRun& run, const QVariant& idOwner, const QVariant& archiveId);

// Polls the owner's "code" column once a second, at most 60 times; clears it
// once read. The empty text when none came (or the owner has no row).
std::string getTelegramCodeFromDB(const QVariant& idOwner);

// Copies a non-empty "status" file into the owner's "status" and, for an
// upload, the archive row's "tgUploadedStatus" (announced to the owner).
// True when it copied a text.
bool readTelegramStatusFile(const QVariant& idOwner, const QVariant& archiveId);

// True when "err.json" exists and opens; its "error" member is logged.
bool parseAndDisplayErrorForTelegram(const QVariant& idOwner);

// The owner's state, made on first use.
telegramManager* getTelegramManager(int idOwner);
// The owner's working folder, with a final "/".
QString telegramWorkFolder(const QVariant& idOwner);
// The helper program.
QString telegramProgram();
} // namespace Corvane
