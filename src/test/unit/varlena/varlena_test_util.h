// Calling text, bytea and codec functions the way the executor would, with
// C strings in and out.
#pragma once

#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <clocale>
#include <string>

inline std::string text_bytes(Datum d)
{
    const text *t = DatumGetTextPP(d);
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

inline Datum text_datum(const std::string &s)
{
    return PointerGetDatum(cstring_to_text_with_len(s.data(), (int) s.size()));
}

inline Datum bytea_from(const std::string &s) { return text_datum(s); }

inline std::string bytea_in_bytes(const char *literal)
{
    return text_bytes(DirectFunctionCall1(byteain, CStringGetDatum(literal)));
}

inline std::string bytea_out(const std::string &bytes, int format)
{
    struct Restore {
        int saved = bytea_output;
        ~Restore() { bytea_output = saved; }
    } restore;
    bytea_output = format;
    return DatumGetCString(DirectFunctionCall1(byteaout, bytea_from(bytes)));
}

// The database encoding switched for one test body, restored after it.
class DatabaseEncoding {
  public:
    explicit DatabaseEncoding(EncodingId enc) : saved_(GetDatabaseEncoding()) { SetDatabaseEncoding(enc); }
    ~DatabaseEncoding() { SetDatabaseEncoding(saved_); }
    DatabaseEncoding(const DatabaseEncoding &) = delete;
    DatabaseEncoding &operator=(const DatabaseEncoding &) = delete;

  private:
    EncodingId saved_;
};

// One locale category of the process switched for one test, restored after
// it; ok() is false when the platform lacks the locale.
class LocaleCategory {
  public:
    LocaleCategory(int category, const char *name) : category_(category)
    {
        const char *cur = setlocale(category, nullptr);
        saved_ = cur ? cur : "C";
        ok_ = setlocale(category, name) != nullptr;
    }
    ~LocaleCategory() { setlocale(category_, saved_.c_str()); }
    LocaleCategory(const LocaleCategory &) = delete;
    LocaleCategory &operator=(const LocaleCategory &) = delete;
    bool ok() const { return ok_; }

  private:
    int category_;
    std::string saved_;
    bool ok_;
};
