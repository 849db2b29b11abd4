#pragma once

#include "engine/models/Person.h"

// A proposal that an unnamed person is someone already named; identified by that person's id.
struct NameProposal {
    Person person;      // the unnamed person
    qint64 namedId = 0; // the named person it looks like
    QString name;       // that named person's name
    double distance = 0;

    qint64 id() const { return person.id; }

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(NameProposal, person), WIRE_FIELD(NameProposal, namedId),
                          WIRE_FIELD(NameProposal, name), WIRE_FIELD(NameProposal, distance)};
    }
};
