// The multixact backend of mxact_server.h.
#include "multixact/mxact_server.h"

#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/child_report.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/timeout.h"

#include <signal.h>

#include <sstream>
#include <vector>

namespace {

// Zero means no transaction. "begin" and "publish" set it, "sub" uses it as the parent, and
// end_transaction clears it. Like the variables below it is ordinary process memory, so servers
// forked separately each keep their own transaction.
TransactionId topXid = 0;
bool topLocked = false;
std::vector<TransactionId> subxids;
// Kept apart from subxids because a subtransaction may be listed without a lock of its own. Only
// the hand-made end of a published transaction walks this list; after "begin" the state machine
// releases the locks.
std::vector<TransactionId> sublocks;

MultiXactId arg_id(const std::vector<std::string> &words, size_t i)
{
    // A missing word makes at() throw and a word that is no number makes stoul() throw. The result
    // serves as an xid as well as a multixact id.
    return MultiXactId(std::stoul(words.at(i)));
}

// What a command outside a transaction works in: a resource owner and a transaction context of its own.
void outside_transaction_context()
{
    // After "publish" no StartTransactionCommand has run, so nothing else provides the owner that
    // lock calls record their locks in, nor the context that eoxact resets.
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
    TopTransactionResourceOwner = CurrentResourceOwner;
    TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", ALLOCSET_DEFAULT_SIZES);
}

void end_transaction(bool commit)
{
    // True only after "begin". A published transaction never entered the state machine, so it
    // takes the second half of this function, which does the same work by hand.
    if (IsTransactionState()) {
        /*
         * A begun transaction ends through the state machine, which also
         * releases its own and its subtransactions' xid locks; the listed
         * subtransactions end with it.
         */
        for (TransactionId s : subxids) {
            // The "sub" command writes only the parent link and the slot's cache, so the state
            // machine doesn't know these xids. Each one's outcome goes to the commit log here,
            // with no children, before the top-level transaction ends.
            if (commit)
                TransactionIdCommitTree(s, 0, nullptr);
            else
                TransactionIdAbortTree(s, 0, nullptr);
        }
        if (commit)
            CommitTransactionCommand();
        else
            AbortCurrentTransaction();
        // The transaction worked with its own owner and context, which ended with it. Later
        // commands outside a transaction need a new pair.
        outside_transaction_context();
        topXid = 0;
        subxids.clear();
        sublocks.clear();
        return;
    }
    // The highest xid of the family: top 900 with subtransactions 901 and 902 gives 902. The order
    // below matters: first the commit log, then the proc array, then the locks, so that a waiter
    // woken by a released lock finds the xid no longer running and its outcome decided.
    TransactionId newest = TransactionIdLatest(topXid, int(subxids.size()), subxids.data());
    if (commit)
        TransactionIdCommitTree(topXid, int(subxids.size()), subxids.data());
    else
        TransactionIdAbortTree(topXid, int(subxids.size()), subxids.data());
    ProcArrayEndTransaction(MyProc, newest);
    if (topLocked)
        XactLockTableDelete(topXid);
    for (TransactionId s : sublocks)
        XactLockTableDelete(s);
    topXid = 0;
    subxids.clear();
    sublocks.clear();
}

// Verbs with a result return it from their branch, the others fall through to "ok" at the end. The
// words must not be empty, which the server loop checks before calling.
std::string run_command(const std::vector<std::string> &w)
{
    const std::string &verb = w[0];
    if (verb == "begin") {
        /* A transaction that takes the given xid, with the lock others wait on. */
        topXid = arg_id(w, 1);
        StartTransactionCommand();
        // An xid is assigned only when first asked for, so setting the shared counter beforehand
        // makes the next line receive exactly topXid. The lock on it is taken in the same
        // assignment.
        ShmemVariableCache->xidCounter = topXid;
        if (GetCurrentTransactionId() != topXid)
            return "took another xid";
        topLocked = true;
    } else if (verb == "publish") {
        /* Only shown as running in the proc array, without a lock yet. */
        topXid = arg_id(w, 1);
        MyQxXact->topXid = topXid;
        topLocked = false;
    } else if (verb == "sub") {
        TransactionId sub = arg_id(w, 1);
        // Needs topXid, so "begin" or "publish" must come first. The cache entry is written before
        // the count that covers it: with one xid cached, the new one goes to index 1 and the count
        // becomes 2.
        SubTransSetParent(sub, topXid, false);
        MyProc->subxidCache[MyQxXact->subxidCount] = sub;
        MyQxXact->subxidCount++;
        subxids.push_back(sub);
    } else if (verb == "sublock") {
        XactLockTableInsert(arg_id(w, 1));
        sublocks.push_back(arg_id(w, 1));
    } else if (verb == "commit" || verb == "abort") {
        end_transaction(verb == "commit");
    } else if (verb == "member") {
        MultiXactIdSetOldestMember();
    } else if (verb == "create") {
        return std::to_string(MultiXactIdCreate(arg_id(w, 1), arg_id(w, 2)));
    } else if (verb == "expand") {
        return std::to_string(MultiXactIdExpand(arg_id(w, 1), arg_id(w, 2)));
    } else if (verb == "members") {
        TransactionId *xids;
        int n = GetMultiXactIdMembers(arg_id(w, 1), &xids);
        // A negative count means there is no member array, so xids is neither read nor freed. Two
        // members 900 and 901 give "2: 900 901".
        if (n < 0)
            return "-1";
        std::string out = std::to_string(n) + ":";
        for (int i = 0; i < n; i++)
            out += " " + std::to_string(xids[i]);
        pfree(xids);
        return out;
    } else if (verb == "running") {
        return MultiXactIdIsRunning(arg_id(w, 1)) ? "yes" : "no";
    } else if (verb == "current") {
        return MultiXactIdIsCurrent(arg_id(w, 1)) ? "yes" : "no";
    } else if (verb == "wait") {
        MultiXactIdWait(arg_id(w, 1));
        return "waited";
    } else if (verb == "condwait") {
        return ConditionalMultiXactIdWait(arg_id(w, 1)) ? "free" : "busy";
    } else if (verb == "xwait") {
        XactLockTableWait(arg_id(w, 1));
        return "waited";
    } else if (verb == "xcondwait") {
        return ConditionalXactLockTableWait(arg_id(w, 1)) ? "free" : "busy";
    } else if (verb == "eoxact") {
        AtEOXact_MultiXact();
        // Must follow the call above, which ends the multixact state while its memory still
        // exists.
        MemoryContextReset(TopTransactionContext);
    } else if (verb == "atprepare") {
        AtPrepare_MultiXact();
    } else if (verb == "prepare") {
        PostPrepare_MultiXact(arg_id(w, 1));
    } else if (verb == "gxact") {
        (void) MarkAsPreparing(arg_id(w, 1), ("g" + w.at(1)).c_str(), 0, BOOTSTRAP_SUPERUSERID, MyDatabaseId);
    } else if (verb == "twophase") {
        TransactionId xid = arg_id(w, 2);
        MultiXactId value = w.size() > 3 ? arg_id(w, 3) : InvalidMultiXactId;
        if (w[1] == "recover")
            multixact_twophase_recover(xid, 0, &value, sizeof(value));
        else if (w[1] == "postcommit")
            multixact_twophase_postcommit(xid, 0, &value, sizeof(value));
        else
            multixact_twophase_postabort(xid, 0, &value, sizeof(value));
    } else if (verb == "setnext") {
        MultiXactSetNextMXact(arg_id(w, 1), MultiXactOffset(std::stoul(w.at(2))));
    } else if (verb == "counters") {
        MultiXactId multi;
        MultiXactOffset offset;
        MultiXactGetCheckptMulti(false, &multi, &offset);
        return std::to_string(multi) + " " + std::to_string(offset);
    } else if (verb == "startup") {
        StartupMultiXact();
    } else if (verb == "shutdown") {
        ShutdownMultiXact();
    } else if (verb == "checkpoint") {
        CheckPointMultiXact();
    } else if (verb == "flush") {
        XLogFlush(GetXLogInsertRecPtr());
    } else {
        return "unknown command " + verb;
    }
    return "ok";
}

} // namespace

HarnessChild &fork_mxact_server(ProcHarness &harness)
{
    return harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        signal(SIGALRM, handle_sig_alarm); /* the deadlock check of a lock wait */
        outside_transaction_context();
        for (;;) {
            std::istringstream in(self.await());
            std::vector<std::string> words;
            for (std::string word; in >> word;)
                words.push_back(word);
            if (words.empty() || words[0] == "exit")
                break;
            std::string answer;
            // An error leaves its text in failure, and whatever answer holds is then ignored.
            // Either way one line is reported, so the asking test stays in step.
            std::string failure = attempt([&] { answer = run_command(words); });
            self.report(failure == "ok" ? answer : "error " + failure);
        }
    });
}

std::string ask(HarnessChild &child, const std::string &cmd, int timeout_ms)
{
    child.send(cmd);
    return child.next_report(timeout_ms);
}

ProcHarnessOptions MultiXactCluster::options()
{
    ProcHarnessOptions options;
    options.max_connections = 8;
    options.max_prepared_xacts = 2;
    return options;
}

MultiXactCluster::MultiXactCluster() : cluster_(options())
{
    // With 1001 as the next xid, a test's 900 counts as already assigned, and it runs only if some
    // slot shows it.
    ShmemVariableCache->latestCompletedXid = 1000;
    ShmemVariableCache->xidCounter = 1001;
}

HarnessChild &MultiXactCluster::server()
{
    HarnessChild &child = fork_mxact_server(harness());
    // Takes the start-up report off the queue; otherwise the first ask() would read "ready" as its
    // answer.
    EXPECT_EQ(child.next_report(), "ready");
    children_.push_back(&child);
    return child;
}

void MultiXactCluster::TearDown()
{
    std::vector<int> statuses = harness().end_children(children_);
    for (size_t i = 0; i < children_.size(); i++)
        EXPECT_EQ(statuses[i], 0) << children_[i]->stderr_text();
}

std::string MultiXactCluster::data_path(const std::string &relative)
{
    return cluster_.harness().data_dir() + "/" + relative;
}
