#pragma once

// Result documents of every shape the batch meets in an output tree, with
// the state each is in: batch/'s judgement of them and report/'s records of
// them are both checked against this one table, so the two cannot drift.

#include "batch/result_state.h"

#include <QByteArray>
#include <QList>

struct ResultDocumentCase
{
    const char *what;
    QByteArray document;
    ResultState state;
};

inline QList<ResultDocumentCase> resultDocumentCases()
{
    return {
        {"measured", R"({"data": {"Vantrel": {"value": [{"Width": 1}, {"Height": 1}]}}})", ResultState::Measured},
        {"problem report", R"({"data": {"Vantrel": {"value": [{"Status": "ReadError"}, {"Reason": "x"}]}}})",
         ResultState::Problem},
        {"Status after the measurements", R"({"data": {"Vantrel": {"value": [{"Width": 1}, {"Status": "ok"}]}}})",
         ResultState::Problem},
        {"Status of no string", R"({"data": {"Vantrel": {"value": [{"Status": null}]}}})", ResultState::Problem},
        {"other members beside data", R"({"result_schema": 1, "x": 2, "data": {"Vantrel": {"value": [{"W": 1}]}}})",
         ResultState::Measured},
        {"empty", "", ResultState::Broken},
        {"cut short", R"({"data": )", ResultState::Broken},
        {"an array", "[1]", ResultState::Broken},
        {"no rows", R"({"data": {"Vantrel": {"value": []}}})", ResultState::Broken},
        {"rows of no array", R"({"data": {"Vantrel": {"value": {"Width": 1}}}})", ResultState::Broken},
        {"another tool", R"({"data": {"Other": {"value": [{"Width": 1}]}}})", ResultState::Broken},
        {"a row of two members", R"({"data": {"Vantrel": {"value": [{"Width": 1, "Height": 1}]}}})",
         ResultState::Broken},
        {"an empty row", R"({"data": {"Vantrel": {"value": [{"Width": 1}, {}]}}})", ResultState::Broken},
        {"a row of no object", R"({"data": {"Vantrel": {"value": [{"Width": 1}, 2]}}})", ResultState::Broken},
        {"Status before a broken row", R"({"data": {"Vantrel": {"value": [{"Status": "ReadError"}, []]}}})",
         ResultState::Broken},
    };
}
