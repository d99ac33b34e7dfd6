// libpq and the fourteen libraries it brings (TLS, LDAP, Kerberos…) are loaded only when
// a program first speaks to a server: a family's machine never does, and loading them
// at every start cost about 4 MB and a few milliseconds before the first frame. Each
// function the programs call is defined here and passes the call on to libpq's own,
// looked up once. Compiled with hidden visibility, so nothing here can stand in for a
// function inside libpq itself.
#include "exceptions.h"

#include <QString>
#include <dlfcn.h>
#include <libpq-fe.h>
#include <mutex>

namespace {

// Returns the one handle to libpq, opening it on the first call from whichever thread comes first;
// other threads wait in call_once until that attempt is over. A failed attempt is final for the
// process: handle stays null, and each later call throws again with the text kept in error. The
// handle is not closed here, because the function pointers that FORWARD keeps point into the
// library.
void *library() {
  static void *handle = nullptr;
  static QString error;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's function references at once, so an incomplete installation
    // fails here, where it can be reported, and not in the middle of a later call. RTLD_LOCAL
    // keeps libpq's names out of the lookups of other libraries.
    handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    // dlerror describes only the latest failure, so its text is copied at once.
    if (!handle) error = QString::fromLocal8Bit(dlerror());
  });
  // The throw stands outside call_once on purpose: an exception leaving the lambda would leave the
  // flag unset, and the next call would try dlopen again.
  if (!handle)
    throw EDatabaseError(QStringLiteral("PostgreSQL-kirjastoa libpq ei voi ladata, joten palvelimeen ei saa "
                                        "yhteyttä. Asenna paketti libpq5.\n(%1)")
                             .arg(error));
  return handle;
}

// The unnamed first argument only lends its type F, so the pointer returned has exactly the
// signature that libpq-fe.h declares. Its value, the address of the forwarder itself, is not used.
template <class F>
F symbol(F, const char *name) {
  // The search goes through libpq's handle, so it finds the library's function and not the
  // forwarder of the same name.
  void *f = dlsym(library(), name);
  if (!f)
    throw EDatabaseError(
        QStringLiteral("PostgreSQL-kirjastosta libpq puuttuu %1: asenna paketin libpq5 uudempi versio.")
            .arg(QLatin1String(name)));
  return reinterpret_cast<F>(f);
}

} // namespace

// FORWARD(result, name, (parameters), (arguments))
#define FORWARD(ret, name, params, args)                                                                               \
  ret name params {                                                                                                    \
    static const auto real = symbol(&name, #name);                                                                     \
    return real args;                                                                                                  \
  }

extern "C" {
// Each forwarder looks up its target on its first call and keeps it in a static. If the lookup
// throws, the static stays unset and the next call tries again, so any of these functions can
// throw EDatabaseError. The parameter lists must match libpq-fe.h, since C linkage allows no
// overloads.
FORWARD(PGconn *, PQconnectdbParams, (const char *const *k, const char *const *v, int e), (k, v, e))
FORWARD(void, PQfinish, (PGconn * c), (c))
FORWARD(void, PQreset, (PGconn * c), (c))
FORWARD(ConnStatusType, PQstatus, (const PGconn *c), (c))
FORWARD(char *, PQerrorMessage, (const PGconn *c), (c))
FORWARD(char *, PQuser, (const PGconn *c), (c))
FORWARD(char *, PQdb, (const PGconn *c), (c))
FORWARD(int, PQserverVersion, (const PGconn *c), (c))
FORWARD(int, PQsocket, (const PGconn *c), (c))
FORWARD(int, PQsetClientEncoding, (PGconn * c, const char *e), (c, e))
FORWARD(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * c, PQnoticeProcessor p, void *a), (c, p, a))
FORWARD(PGPing, PQping, (const char *i), (i))
FORWARD(PQconninfoOption *, PQconninfoParse, (const char *i, char **e), (i, e))
FORWARD(void, PQconninfoFree, (PQconninfoOption * o), (o))
FORWARD(void, PQfreemem, (void *p), (p))
FORWARD(PGresult *, PQexec, (PGconn * c, const char *q), (c, q))
FORWARD(PGresult *, PQexecParams,
        (PGconn * c, const char *q, int n, const Oid *t, const char *const *v, const int *l, const int *f, int r),
        (c, q, n, t, v, l, f, r))
FORWARD(PGresult *, PQprepare, (PGconn * c, const char *s, const char *q, int n, const Oid *t), (c, s, q, n, t))
FORWARD(PGresult *, PQexecPrepared,
        (PGconn * c, const char *s, int n, const char *const *v, const int *l, const int *f, int r),
        (c, s, n, v, l, f, r))
FORWARD(int, PQsendQueryParams,
        (PGconn * c, const char *q, int n, const Oid *t, const char *const *v, const int *l, const int *f, int r),
        (c, q, n, t, v, l, f, r))
FORWARD(int, PQconsumeInput, (PGconn * c), (c))
FORWARD(int, PQisBusy, (PGconn * c), (c))
FORWARD(PGresult *, PQgetResult, (PGconn * c), (c))
FORWARD(PGcancel *, PQgetCancel, (PGconn * c), (c))
FORWARD(int, PQcancel, (PGcancel * c, char *b, int n), (c, b, n))
FORWARD(void, PQfreeCancel, (PGcancel * c), (c))
FORWARD(void, PQclear, (PGresult * r), (r))
FORWARD(ExecStatusType, PQresultStatus, (const PGresult *r), (r))
FORWARD(char *, PQresultErrorMessage, (const PGresult *r), (r))
FORWARD(char *, PQresultErrorField, (const PGresult *r, int f), (r, f))
FORWARD(int, PQntuples, (const PGresult *r), (r))
FORWARD(int, PQnfields, (const PGresult *r), (r))
FORWARD(char *, PQfname, (const PGresult *r, int f), (r, f))
FORWARD(Oid, PQftype, (const PGresult *r, int f), (r, f))
FORWARD(Oid, PQftable, (const PGresult *r, int f), (r, f))
FORWARD(int, PQftablecol, (const PGresult *r, int f), (r, f))
FORWARD(char *, PQgetvalue, (const PGresult *r, int t, int f), (r, t, f))
FORWARD(int, PQgetlength, (const PGresult *r, int t, int f), (r, t, f))
FORWARD(int, PQgetisnull, (const PGresult *r, int t, int f), (r, t, f))
FORWARD(char *, PQcmdTuples, (PGresult * r), (r))
FORWARD(unsigned char *, PQunescapeBytea, (const unsigned char *s, size_t *n), (s, n))
}
