/*
 * Runs resultState over the shared table of documents and compares each state with the expected
 * one.
 */
#include "batch/result_state.h"
#include "tests/support/result_document_cases.h"

#include <gtest/gtest.h>

TEST(ResultState, TheDocumentsShapeTellsTheState)
{
    for (const ResultDocumentCase &c : resultDocumentCases())
        EXPECT_EQ(resultState(c.document), c.state) << c.what;
}
