#include "platform/db/Db.h"
#include "platform/db/SessionImpl.h"

namespace platform::db {

Transaction::Transaction(Database& database) : database_(database) {
  Session& session = database_.GetSession();
  session.SetActive(true);
  session.impl_->Server.Run("START TRANSACTION");
  open_ = true;
}

Transaction::~Transaction() {
  try {
    Rollback();
  } catch (const DbError&) {
    // A connection that is gone took its transaction with it on the server.
  }
}

void Transaction::Commit() {
  if (!open_) throw DbError("Keine offene Transaktion");
  open_ = false;
  database_.GetSession().impl_->Server.Run("COMMIT");
}

void Transaction::Rollback() {
  if (!open_) return;
  open_ = false;
  Connection& server = database_.GetSession().impl_->Server;
  if (server.IsOpen()) server.Run("ROLLBACK");
}

}  // namespace platform::db
