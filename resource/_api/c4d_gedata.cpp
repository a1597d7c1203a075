/*
 * Fills a local BaseTime or Filename through the host; GetFilename starts from a copy of def
 * because the host leaves the output unchanged when no file name is stored.
 */
#include "c4d_gedata.h"

BaseTime GeData::GetTime() const {
    BaseTime t;
    C4DOS()->gedata->get_time(h_, t.ToHost());
    return t;
}

BaseTime BaseContainer::GetTime(LONG id, const BaseTime& def) const {
    BaseTime t;
    C4DOS()->container->get_time(H(), id, def.ToHost(), t.ToHost());
    return t;
}

Filename BaseContainer::GetFilename(LONG id, const Filename& def) const {
    Filename f(def);
    C4DOS()->container->get_filename(H(), id, f.ToHost());
    return f;
}
