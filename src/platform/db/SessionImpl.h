// What a Session holds behind its public face: the connection and whether it has been
// given its automatic name.
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Db.h"

namespace platform::db {

class Session::Impl {
 public:
  Connection Server;
  bool Named = false;
};

}  // namespace platform::db
