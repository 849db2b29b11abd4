#pragma once

// Ids no engine of the tests gives, standing for the ids of a closed collection's photos, persons,
// sub-collections and groups: a request asked again about them answers what an id never given
// answers, read back as if about the hidden ids, to be compared byte for byte with the answer about
// the hidden ones.

#include "StandinProcess.h"

#include <QByteArray>
#include <QHash>

#include <functional>

namespace standin {

class NeverGiven
{
public:
    // The never-given id standing for the hidden one; the same one each time.
    qint64 operator()(qint64 hidden)
    {
        auto it = m_standIns.find(hidden);
        if (it == m_standIns.end())
            it = m_standIns.insert(hidden, first + m_standIns.size());
        return it.value();
    }
    // The answer about the never-given ids, each written as the id it stands for. All of them have
    // the same number of digits, so none is part of another.
    HttpResult readBack(HttpResult answer) const
    {
        for (auto it = m_standIns.cbegin(); it != m_standIns.cend(); ++it)
            answer.body.replace(QByteArray::number(it.value()), QByteArray::number(it.key()));
        return answer;
    }

    // The answers to one request asked twice: about ids never given (read back), then about the
    // hidden ids. `ask` makes the request with the ids it is given through `id`, which gives the
    // hidden id itself or the never-given one standing for it.
    struct Answers
    {
        HttpResult hidden;
        HttpResult neverGiven;
    };
    Answers both(const std::function<HttpResult(const std::function<qint64(qint64)> &id)> &ask)
    {
        Answers answers;
        answers.neverGiven = readBack(ask([this](qint64 hidden) { return (*this)(hidden); }));
        answers.hidden = ask([](qint64 hidden) { return hidden; });
        return answers;
    }

private:
    // Ids are given from 1 up, one at a time: a test's catalog never comes near.
    static constexpr qint64 first = 9'000'001;
    QHash<qint64, qint64> m_standIns;
};

} // namespace standin
