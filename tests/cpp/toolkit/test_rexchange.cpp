/*
 * Checks the conversion layer between R objects and Armadillo values by running it against R
 * itself. For readers, reval evaluates R source, the reader turns the object into a C++ value, and
 * that value is compared. For builders, the new R list or matrix is bound to a kv_ name through
 * rassign, and rtrue lets R judge it, mostly with identical, which also compares types, dims and
 * names. Those bindings stay in the global environment and several names are reused, so a test
 * must assign what it reads. The last tests compare statistics computed through R with R's own
 * answers and cover failed lookups, R errors and garbage collection.
 */
#include "rtest.h"

#include "toolkit/rconvert.h"
#include "toolkit/rlists.h"
#include "toolkit/rstats.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

using kvtest::reval;

namespace {

// Binds value to `name` in R's global environment, so R code can inspect it.
void rassign(const std::string& name, SEXP value) {
  // The binding makes value reachable from the global environment, so it outlives the C++ object
  // that produced it. Binding the same name again replaces the earlier value.
  Rf_defineVar(Rf_install(name.c_str()), value, R_GlobalEnv);
}

// The R code has to yield a single logical, because the conversion to bool rejects any other
// length. That is why the checks are joined with && and vector comparisons are wrapped in all().
bool rtrue(const std::string& code) { return Rcpp::as<bool>(reval(code)); }

// The exact message of the exception thrown by f, or "" when none is thrown.
template <typename F>
std::string message_of(F f) {
  // Only exceptions derived from std::exception become text; other types pass through to the
  // caller. An exception with an empty message would look the same as no exception.
  try {
    f();
  } catch (const std::exception& e) {
    // Returning std::string copies the text before the exception object, which owns the what()
    // buffer, is destroyed.
    return e.what();
  }
  return "";
}

// Same value, with NaN equal to NaN.
void expect_same(double expected, double actual, const std::string& what) {
  // NaN is unequal to itself, so an equality check would fail even on a correct result. R's NA for
  // doubles is also a NaN, hence NA and NaN are not told apart here. Infinities go through the
  // equality branch.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  else
    EXPECT_DOUBLE_EQ(expected, actual) << what;
}

}  // namespace

// ============================== R objects to module values ==============================

TEST(RConvertScalars, DoubleAndIntFollowRCoercionAndTruncation) {
  const double NA = NAN;
  // One R expression with the value expected from the double reader and the one expected from both
  // int readers. The int is the double cut toward zero, so -2.9 gives -2. Values that are NaN,
  // infinite or outside the int range give INT_MIN, which is R's integer NA. The limit applies
  // after cutting: 2147483647.9 still becomes INT_MAX, and -2147483647.9 becomes -INT_MAX, the
  // lowest int that is not NA.
  struct Case {
    // Serves both as the source to evaluate and as the label printed when a check fails.
    const char* r;
    double asdouble;
    int asint;
  } cases[] = {
      {"c(5, 6, 7)", 5, 5},
      {"TRUE", 1, 1},
      {"7L", 7, 7},
      {"2.9", 2.9, 2},
      {"-2.9", -2.9, -2},
      {"complex(real = 3.5, imaginary = 4)", 3.5, 3},
      {"as.raw(9)", 9, 9},
      {"NA", NA, INT_MIN},
      {"NA_integer_", NA, INT_MIN},
      {"NaN", NA, INT_MIN},
      {"Inf", INFINITY, INT_MIN},
      {"-Inf", -INFINITY, INT_MIN},
      {"3e9", 3e9, INT_MIN},
      {"-3e9", -3e9, INT_MIN},
      {"2147483647.9", 2147483647.9, INT_MAX},
      {"-2147483647.9", -2147483647.9, -INT_MAX},
      {"matrix(c(4.5, 1), 1)", 4.5, 4},
  };
  for (const Case& c : cases) {
    // The expression is evaluated afresh for each reader, so no reader sees an object another one
    // has handled.
    expect_same(c.asdouble, rtodouble_(reval(c.r)), c.r);
    EXPECT_EQ(c.asint, rtoint_(reval(c.r))) << c.r;
    EXPECT_EQ(c.asint, rtointclone_(reval(c.r))) << c.r;
  }
  // An int that is R's NA reads back in R as NA.
  rassign("kv_i", Rcpp::wrap(rtoint_(reval("NaN"))));
  // is.integer is needed beside is.na, since a double NA would satisfy is.na alone.
  EXPECT_TRUE(rtrue("is.na(kv_i) && is.integer(kv_i)"));
}

TEST(RConvertScalars, EmptyAndIncompatibleValuesRaiseInterfaceErrors) {
  // These have a type that converts but no first element to take. The matrix has three columns,
  // yet its length is still zero.
  for (const char* r : {"numeric(0)", "integer(0)", "logical(0)", "matrix(0, 0, 3)"}) {
    EXPECT_EQ("expecting a single value", message_of([&] { rtodouble_(reval(r)); })) << r;
    EXPECT_EQ("expecting a single value", message_of([&] { rtoint_(reval(r)); })) << r;
    EXPECT_EQ("expecting a single value", message_of([&] { rtointclone_(reval(r)); })) << r;
  }
  // NULL is reported as a wrong type here, not as an empty value, so its message differs from that
  // of numeric(0).
  for (const char* r : {"'a'", "NULL", "list(1)", "sum", "globalenv()", "quote(x)"}) {
    EXPECT_EQ("not compatible with requested type", message_of([&] { rtodouble_(reval(r)); }))
        << r;
    EXPECT_THROW(rtoint_(reval(r)), Rcpp::not_compatible) << r;
  }
}

TEST(RConvertScalars, StringReader) {
  EXPECT_EQ("abc", rtostring_(reval("'abc'")));
  // A missing string comes back as the two letters NA, so the caller cannot tell it from the
  // ordinary string 'NA'.
  EXPECT_EQ("NA", rtostring_(reval("NA_character_")));
  EXPECT_EQ("", rtostring_(reval("''")));
  // Holding the vector in an RObject keeps it protected, and the vector in turn keeps its element
  // alive while the reader uses it.
  Rcpp::RObject s = reval("'xy'");
  EXPECT_EQ("xy", rtostring_(STRING_ELT(s, 0)));  // one of R's internal string elements

  // A character vector fails on its length, anything else on its type. A factor belongs to the
  // second group because R stores it as integer codes with a levels attribute.
  struct Case {
    const char* r;
    const char* message;
  } cases[] = {
      {"c('a', 'b')", "expecting a single value"}, {"character(0)", "expecting a single value"},
      {"3", "expecting a string"},                 {"NULL", "expecting a string"},
      {"list('a')", "expecting a string"},         {"factor('a')", "expecting a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, message_of([&] { rtostring_(reval(c.r)); })) << c.r;
    EXPECT_THROW(rtostring_(reval(c.r)), Rcpp::not_compatible) << c.r;
  }
}

TEST(RConvertVectors, StorageOrderShapesAndCoercion) {
  const arma::vec six = arma::regspace(1, 6);
  // The same six numbers in four shapes, two or more of them integer. Dims are ignored and
  // elements come in R's column-major storage order, so the 2 x 3 matrix reads as 1, 2, 3, 4, 5, 6
  // and not row by row. The zero tolerance demands exact values.
  for (const char* r : {"matrix(1:6, 2)", "as.numeric(1:6)", "1:6", "array(1:6, c(1, 2, 3))"}) {
    EXPECT_TRUE(arma::approx_equal(rtoa_(reval(r)), six, "absdiff", 0)) << r;
    EXPECT_TRUE(arma::approx_equal(rtoaclone_(reval(r)), six, "absdiff", 0)) << r;
    arma::rowvec row = rtorowa_(reval(r));
    EXPECT_EQ(1u, row.n_rows);
    EXPECT_TRUE(arma::approx_equal(row, six.t(), "absdiff", 0)) << r;
    EXPECT_TRUE(arma::approx_equal(rtorowaclone_(reval(r)), six.t(), "absdiff", 0)) << r;
  }
  EXPECT_EQ(0u, rtoa_(reval("numeric(0)")).n_elem);
  EXPECT_EQ(0u, rtorowa_(reval("NULL == 1")).n_elem);  // logical(0)

  // c() turns everything into doubles first, so TRUE reaches the reader as 1 and NA as a double
  // NA. The reader then cuts toward zero and maps NA to INT_MIN.
  arma::ivec iv = rtoai_(reval("c(2.7, -2.7, NA, TRUE)"));
  ASSERT_EQ(4u, iv.n_elem);
  EXPECT_EQ(2, iv(0));
  EXPECT_EQ(-2, iv(1));
  EXPECT_EQ(INT_MIN, iv(2));
  EXPECT_EQ(1, iv(3));
  EXPECT_TRUE(arma::all(rtoaiclone_(reval("c(2.7, -2.7, NA, TRUE)")) == iv));

  // The unsigned reader has no NA value: both -1 and NA become 0, whereas the signed reader above
  // keeps NA as INT_MIN.
  arma::uvec uv = rtoauclone_(reval("c(-1, 3, NA, 4L)"));
  ASSERT_EQ(4u, uv.n_elem);
  EXPECT_TRUE(arma::all(uv == arma::uvec({0, 3, 0, 4})));

  // Text is not parsed, even when it looks like a number. NULL is rejected although zero-length
  // vectors are accepted.
  for (const char* r : {"'1'", "NULL", "list(1, 2)"}) {
    EXPECT_EQ("not compatible with requested type", message_of([&] { rtoa_(reval(r)); })) << r;
    EXPECT_THROW(rtoaiclone_(reval(r)), Rcpp::not_compatible) << r;
    EXPECT_THROW(rtoauclone_(reval(r)), Rcpp::not_compatible) << r;
  }
}

TEST(RConvertVectors, ResultsOwnTheirMemoryAndLeaveROjectsAlone) {
  // The objects already have the element types the readers want, so no coercion forces a copy. A
  // reader that handed out R's own memory would let the writes below change these variables.
  reval("kv_x <- c(1.5, 2.5); kv_i <- c(4L, 5L); kv_m <- matrix(c(1, 2, 3, 4), 2)");
  arma::vec a = rtoa_(reval("kv_x"));
  arma::ivec ai = rtoai_(reval("kv_i"));
  arma::mat A = rtoA_(reval("kv_m"));
  a(0) = 99;
  ai(0) = 99;
  A(0, 0) = 99;
  // Takes the coercing path: the result holds 1.5 cut to 1, while kv_x itself has to stay a double
  // vector.
  arma::ivec ad = rtoai_(reval("kv_x"));  // coerced from double
  EXPECT_TRUE(rtrue("identical(kv_x, c(1.5, 2.5)) && identical(kv_i, c(4L, 5L)) && "
                    "identical(kv_m, matrix(c(1, 2, 3, 4), 2))"));
  EXPECT_EQ(1, ad(0));
}

TEST(RConvertMatrices, ShapeFromDimAndNotAMatrix) {
  // The assignment also returns its value, so one evaluation feeds the reader and leaves kv_m
  // behind for the cell-by-cell comparison.
  arma::mat A = rtoA_(reval("kv_m <- matrix(c(1, 2, 3, 4, 5, 6), 2)"));
  ASSERT_EQ(2u, A.n_rows);
  ASSERT_EQ(3u, A.n_cols);
  // R counts from 1 and Armadillo from 0, so A(0, 2) is compared with kv_m[1, 3], which is 5.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(kvtest::rnum("kv_m[" + std::to_string(r + 1) + ", " + std::to_string(c + 1) + "]"),
                A(r, c));
  EXPECT_TRUE(arma::approx_equal(rtoAclone_(reval("kv_m")), A, "absdiff", 0));

  arma::mat fromint = rtoA_(reval("matrix(1:6, 3)"));
  EXPECT_EQ(3u, fromint.n_rows);
  EXPECT_TRUE(arma::approx_equal(arma::vectorise(fromint), arma::vec(arma::regspace(1, 6)),
                                 "absdiff", 0));
  // Logicals become 1 and 0, and a logical NA becomes NaN. The NA is the third stored element,
  // which in two rows is cell (0, 1).
  arma::mat fromlgl = rtoA_(reval("matrix(c(TRUE, FALSE, NA, TRUE), 2)"));
  EXPECT_EQ(1, fromlgl(0, 0));
  EXPECT_EQ(0, fromlgl(1, 0));
  EXPECT_TRUE(std::isnan(fromlgl(0, 1)));
  // An empty matrix keeps its other extent: no rows, but still four columns.
  EXPECT_EQ(0u, rtoA_(reval("matrix(0, 0, 4)")).n_rows);
  EXPECT_EQ(4u, rtoA_(reval("matrix(0, 0, 4)")).n_cols);

  arma::imat Ai = rtoAi_(reval("matrix(c(2.7, -2.7), 1)"));
  ASSERT_EQ(1u, Ai.n_rows);
  EXPECT_EQ(2, Ai(0, 0));
  EXPECT_EQ(-2, Ai(0, 1));
  arma::imat Aic = rtoAiclone_(reval("matrix(c(2.7, -2.7), 1)"));
  EXPECT_TRUE(Aic.n_rows == 1 && Aic(0, 0) == 2 && Aic(0, 1) == -2);

  // A matrix needs a dim attribute of exactly two extents. Plain vectors have none, even at length
  // one, and the array has three.
  for (const char* r : {"c(1, 2)", "5", "array(1:8, c(2, 2, 2))", "1:3"}) {
    EXPECT_EQ("not a matrix", message_of([&] { rtoA_(reval(r)); })) << r;
    EXPECT_EQ("not a matrix", message_of([&] { rtoAclone_(reval(r)); })) << r;
    EXPECT_EQ("not a matrix", message_of([&] { rtoAi_(reval(r)); })) << r;
    EXPECT_THROW(rtoAiclone_(reval(r)), Rcpp::not_a_matrix) << r;
  }
  // The dims are fine here, so the failure comes from the character elements and carries the type
  // message instead.
  EXPECT_EQ("not compatible with requested type",
            message_of([&] { rtoA_(reval("matrix(letters[1:4], 2)")); }));
}

// ============================== R lists to fields ==============================

TEST(RListReaders, ColumnFieldsKeepListOrder) {
  // NULL counts as an empty list, and the result is still a column field, 0 x 1.
  EXPECT_EQ(0u, makematfieldfromlist_(reval("NULL")).n_rows);
  EXPECT_EQ(1u, makematfieldfromlist_(reval("NULL")).n_cols);
  EXPECT_EQ(0u, fieldfromvectorlist_(reval("list()")).n_rows);

  // Mixes named and unnamed elements, an integer matrix and one without columns, so neither names
  // nor empty elements may shift positions.
  reval("kv_l <- list(a = matrix(1:4, 2), b = matrix(5, 1), matrix(0, 3, 0))");
  // Both readers have the same signature, which lets one loop hold them as function pointers and
  // require the same results from them.
  for (auto reader : {makematfieldfromlist_, fieldfrommatlist_}) {
    arma::field<arma::mat> F = reader(reval("kv_l"));
    ASSERT_EQ(3u, F.n_rows);
    ASSERT_EQ(1u, F.n_cols);
    EXPECT_TRUE(arma::approx_equal(F(0), rtoA_(reval("kv_l[[1]]")), "absdiff", 0));
    EXPECT_EQ(5, F(1)(0, 0));
    EXPECT_EQ(3u, F(2).n_rows);
    EXPECT_EQ(0u, F(2).n_cols);
  }
  // A bare number is a vector of length one, and the 1 x 2 matrix is flattened to (4, 5).
  arma::field<arma::vec> V = fieldfromvectorlist_(reval("list(c(1, 2), 3L, matrix(4:5, 1))"));
  ASSERT_EQ(3u, V.n_rows);
  EXPECT_TRUE(arma::approx_equal(V(2), arma::vec({4, 5}), "absdiff", 0));
  // A numeric vector is turned into a list by R's as.list: one element per number.
  EXPECT_EQ(3u, fieldfromvectorlist_(reval("c(7, 8, 9)")).n_rows);
}

TEST(RListReaders, ElementFailuresPropagate) {
  // The error text is the one the single-matrix reader gives: the second element, 2, has no dims.
  EXPECT_EQ("not a matrix", message_of([&] { makematfieldfromlist_(reval("list(matrix(1), 2)")); }));
  // NULL is accepted in place of the whole list but not as an element of it.
  EXPECT_EQ("not compatible with requested type",
            message_of([&] { rbindfromvectorlist_(reval("list(c(1, 2), NULL)")); }));
  EXPECT_EQ("not compatible with requested type",
            message_of([&] { fieldfromvectorlist_(reval("list('a')")); }));
  // An external pointer cannot be turned into a list, so this fails before any element is looked
  // at.
  EXPECT_EQ("could not convert using R function : as.list",
            message_of([&] { fieldfromvectorlist_(reval("new('externalptr')")); }));
  // Two elements give a 1 x 1 field filled from the first one, so the empty vector has to come
  // first to be read.
  EXPECT_EQ("expecting a single value",
            message_of([&] { field2by2fromdoublelist_(reval("list(numeric(0), 1)")); }));
}

TEST(RListReaders, SquareFieldsFromShortListsAndLongListsRejected) {
  // Element i is an i x 1 matrix filled with i, so both the row count and the value of a cell
  // reveal which element it came from.
  reval("kv_sq <- lapply(1:6, function(i) matrix(i, i, 1))");
  // The side k is n / 2 rounded down. One element therefore gives an empty field, and five give a
  // 2 x 2 field with the fifth element left out.
  struct Case {
    int n;
    arma::uword k;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  for (const Case& c : cases) {
    // seq_len(0) is empty, while 1:0 would count down to c(1, 0) and select an element.
    const std::string r = "kv_sq[seq_len(" + std::to_string(c.n) + ")]";
    arma::field<arma::mat> F = field2by2frommatlist_(reval(r));
    arma::field<arma::vec> V = field2by2fromvectorlist_(reval(r));
    arma::field<double> D = field2by2fromdoublelist_(reval("as.list(seq_len(" + std::to_string(c.n) + "))"));
    ASSERT_EQ(c.k, F.n_rows) << c.n;
    ASSERT_EQ(c.k, F.n_cols) << c.n;
    ASSERT_EQ(c.k, V.n_rows) << c.n;
    ASSERT_EQ(c.k, D.n_cols) << c.n;
    // Cell (r, c) from element r + k c (column-major cell order).
    for (arma::uword col = 0; col < c.k; ++col)
      for (arma::uword row = 0; row < c.k; ++row) {
        // The added 1 converts to R's counting. With k = 2, cell (0, 1) gives 0 + 2 * 1 + 1 = 3,
        // the third list element.
        const double element = row + c.k * col + 1;
        EXPECT_EQ(element, F(row, col).n_rows);
        EXPECT_EQ(element, F(row, col)(0, 0));
        EXPECT_EQ(element, V(row, col)(0));
        EXPECT_EQ(element, D(row, col));
      }
  }
  // The plain vector (1, 2, 3, 4) as a list gives ((1, 3), (2, 4)).
  arma::field<double> D = field2by2fromdoublelist_(reval("c(1, 2, 3, 4)"));
  EXPECT_EQ(1, D(0, 0));
  EXPECT_EQ(3, D(0, 1));
  EXPECT_EQ(2, D(1, 0));
  EXPECT_EQ(4, D(1, 1));

  // From six elements on, k = n/2 cells per side need more than n elements.
  for (int n : {6, 7, 8, 11}) {
    // kv_sq holds six elements, so it is doubled to twelve to allow lengths up to 11. Six elements
    // give k = 3 and need 9 cells; eleven give k = 5 and need 25.
    const std::string r = "rep(kv_sq, 2)[seq_len(" + std::to_string(n) + ")]";
    const std::string k = std::to_string(n / 2);
    EXPECT_THROW_MSG(field2by2frommatlist_(reval(r)), "field2by2frommatlist_(): a list of " +
                                                          std::to_string(n) + " elements cannot fill a " +
                                                          k + " x " + k + " field");
    EXPECT_THROW_MSG(field2by2fromvectorlist_(reval(r)), "field2by2fromvectorlist_(): a list of");
    EXPECT_THROW_MSG(field2by2fromdoublelist_(reval("as.list(seq_len(" + std::to_string(n) + "))")),
                     "field2by2fromdoublelist_(): a list of");
    EXPECT_THROW(field2by2frommatlist_(reval(r)), std::invalid_argument);
  }
}

TEST(RListReaders, BlockDiagonalAndStackedVectors) {
  // Each block starts where the previous one ended in both directions. The 1 x 3 block goes to row
  // 2, column 2, making the result 3 x 5 with zeros elsewhere.
  arma::mat M = blockdiagfromlist_(reval("list(matrix(c(1, 2, 3, 4), 2), matrix(c(5, 6, 7), 1))"));
  arma::mat expected = {{1, 3, 0, 0, 0}, {2, 4, 0, 0, 0}, {0, 0, 5, 6, 7}};
  EXPECT_TRUE(arma::approx_equal(M, expected, "absdiff", 0));
  // Row and column offsets advance separately: rows add up to 1 + 2 + 1 = 4, columns to 3, so the
  // last block lands in cell (3, 2).
  arma::mat M3 = blockdiagfromlist_(reval("list(matrix(1), matrix(2, 2, 1), matrix(3))"));
  EXPECT_EQ(4u, M3.n_rows);
  EXPECT_EQ(3u, M3.n_cols);
  EXPECT_EQ(2, M3(2, 1));
  EXPECT_EQ(3, M3(3, 2));
  EXPECT_EQ(0u, blockdiagfromlist_(reval("list()")).n_elem);
  // A lone block without rows passes and keeps its three columns.
  arma::mat E = blockdiagfromlist_(reval("list(matrix(0, 0, 3))"));
  EXPECT_EQ(0u, E.n_rows);
  EXPECT_EQ(3u, E.n_cols);
  // Here the block without rows follows another one. It would start at row 1 of a result that has
  // only one row, and Armadillo rejects the range.
  EXPECT_THROW_MSG(blockdiagfromlist_(reval("list(matrix(1), matrix(0, 0, 2))")),
                   "Mat::submat(): indices out of bounds or incorrectly used");

  EXPECT_TRUE(arma::approx_equal(rbindfromvectorlist_(reval("list(c(1, 2), 3, matrix(4:5, 1))")),
                                 arma::vec({1, 2, 3, 4, 5}), "absdiff", 0));
  EXPECT_EQ(0u, rbindfromvectorlist_(reval("NULL")).n_elem);
}

TEST(RInterfaceHelpers, CharacterConversion) {
  // Numbers and symbols are converted to strings here, whereas rtostring_ refuses a number. The
  // list, NULL, function and environment further down have no such conversion.
  Rcpp::CharacterVector s = kvr::rtocharacter(reval("c(1.5, 2)"));
  ASSERT_EQ(2, s.size());
  EXPECT_EQ("1.5", std::string(s[0]));
  EXPECT_EQ("b", std::string(kvr::rtocharacter(reval("c('b')"))[0]));
  EXPECT_EQ("sym", std::string(kvr::rtocharacter(reval("quote(sym)"))[0]));
  for (const char* r : {"list('a')", "NULL", "sum", "globalenv()"})
    EXPECT_EQ("not compatible with STRSXP", message_of([&] { kvr::rtocharacter(reval(r)); })) << r;
}

// ============================== module values to R ==============================

TEST(RListBuilders, RowListsInRRepresentation) {
  arma::field<arma::vec> fv(3, 1);
  fv(0) = arma::vec({1, 2, 3});
  // An empty cell must still occupy its place in the list, as a 0 x 1 matrix.
  fv(1) = arma::vec();
  fv(2) = arma::vec({4});
  rassign("kv_a", makelistfromvecfield_(fv));
  // Vectors reach R as one-column matrices. A plain c(1, 2, 3) would not be identical to the first
  // element, because it has no dim attribute.
  EXPECT_TRUE(rtrue("identical(kv_a, list(matrix(c(1, 2, 3), 3, 1), matrix(numeric(0), 0, 1), "
                    "matrix(4, 1, 1)))"));
  rassign("kv_b", makelistfromvecfieldwithnames_(fv, "b"));
  // Generated names are the prefix followed by the zero-based row, so the first element is b0
  // although R addresses it as [[1]].
  EXPECT_TRUE(rtrue("identical(names(kv_b), c('b0', 'b1', 'b2')) && identical(unname(kv_b), kv_a)"));
  rassign("kv_c", makelistfromvecfield_(fv, Rcpp::CharacterVector::create("x", "y", "z")));
  EXPECT_TRUE(rtrue("identical(names(kv_c), c('x', 'y', 'z'))"));
  rassign("kv_d", makelistfromvecfieldwithnames_(arma::field<arma::vec>(0, 1), "b"));
  EXPECT_TRUE(rtrue("is.list(kv_d) && length(kv_d) == 0"));

  arma::field<arma::mat> fm(2, 2);  // only column 0 is listed
  fm(0, 0) = arma::mat({{1, 2}, {3, 4}});
  fm(1, 0) = arma::mat(0, 2);
  // Sits in column 1 with a value used nowhere else, so the exact comparisons below fail if that
  // column is listed.
  fm(0, 1) = arma::mat(1, 1, arma::fill::value(9));
  rassign("kv_m", makelistfrommatfieldwithnames_(fm, "m"));
  EXPECT_TRUE(rtrue("identical(kv_m, list(m0 = matrix(c(1, 3, 2, 4), 2), m1 = matrix(0, 0, 2)))"));
  rassign("kv_m2", makelistfrommatfield_(fm, Rcpp::CharacterVector::create("p", "q")));
  EXPECT_TRUE(rtrue("identical(unname(kv_m2), unname(kv_m)) && identical(names(kv_m2), c('p', 'q'))"));
  rassign("kv_m3", makelistfrommatfield_(fm));
  EXPECT_TRUE(rtrue("is.null(names(kv_m3)) && identical(kv_m3, unname(kv_m))"));

  arma::field<arma::ivec> fi(2, 1);
  fi(0) = arma::ivec({1, -2});
  // INT_MIN is passed on unchanged, and R reads that bit pattern as its integer NA.
  fi(1) = arma::ivec({INT_MIN});
  rassign("kv_i", makelistfromivecfield_(fi, Rcpp::CharacterVector::create("u", "v")));
  EXPECT_TRUE(rtrue("identical(kv_i, list(u = matrix(c(1L, -2L), 2, 1), v = matrix(NA_integer_, 1, 1)))"));
  rassign("kv_i2", makelistfromivecfield_(fi));
  EXPECT_TRUE(rtrue("identical(kv_i2, unname(kv_i))"));

  // Index vectors reach R 1-based, as doubles.
  arma::field<arma::uvec> fu(2, 1);
  fu(0) = arma::uvec({0, 2});
  fu(1) = arma::uvec({1});
  rassign("kv_u", makelistfromuvecfield_(fu));
  EXPECT_TRUE(rtrue("identical(kv_u, list(matrix(c(1, 3), 2, 1), matrix(2, 1, 1)))"));
}

TEST(RListBuilders, RowListFailures) {
  arma::field<arma::vec> fv(2, 1);
  // The names have to match the list length exactly. The message gives the number of names first,
  // then the number of elements; the cases below show that too few names fail as well, and that
  // one name is too many for an empty list.
  EXPECT_THROW_MSG(makelistfromvecfield_(fv, Rcpp::CharacterVector::create("a", "b", "c")),
                   "'names' attribute [3] must be the same length as the vector [2]");
  EXPECT_THROW_MSG(makelistfrommatfield_(arma::field<arma::mat>(2, 1), Rcpp::CharacterVector::create("a")),
                   "'names' attribute [1] must be the same length as the vector [2]");
  EXPECT_THROW_MSG(makelistfromivecfield_(arma::field<arma::ivec>(0, 1), Rcpp::CharacterVector::create("a")),
                   "'names' attribute [1] must be the same length as the vector [0]");
  // Rows but no column: there is no cell (i, 0).
  EXPECT_THROW_MSG(makelistfromvecfield_(arma::field<arma::vec>(2, 0)),
                   "field::operator(): index out of bounds");
  EXPECT_THROW_MSG(makelistfromuvecfield_(arma::field<arma::uvec>(1, 0)),
                   "field::operator(): index out of bounds");
}

TEST(RListBuilders, SquareCellListsInColumnMajorOrder) {
  arma::field<arma::vec> F(2, 2);
  F(0, 0) = arma::vec({1});
  F(1, 0) = arma::vec({2, 2});
  F(0, 1) = arma::vec();
  F(1, 1) = arma::vec({4});
  // A cell's name is the prefix, its row and its column. The row runs fastest, so ys10 comes
  // before ys01.
  rassign("kv_s", listfrom22colvecfieldwithnames_(F, "ys"));
  EXPECT_TRUE(rtrue("identical(kv_s, list(ys00 = matrix(1, 1, 1), ys10 = matrix(c(2, 2), 2, 1), "
                    "ys01 = matrix(numeric(0), 0, 1), ys11 = matrix(4, 1, 1))) && is.null(dim(kv_s))"));
  rassign("kv_s2", listfrom22colvecfield_(F));
  EXPECT_TRUE(rtrue("identical(kv_s2, unname(kv_s))"));

  // Cells (1, 0) and (0, 1) are left unset. They are 0 x 0 matrices by default and appear in the
  // list as such.
  arma::field<arma::mat> M(2, 2);
  M(0, 0) = arma::mat({{1, 2}});
  M(1, 1) = arma::mat(arma::vec({3, 4}));
  rassign("kv_t", listfrom22matfieldwithnames_(M, "X"));
  EXPECT_TRUE(rtrue("identical(kv_t, list(X00 = matrix(c(1, 2), 1), X10 = matrix(0, 0, 0), "
                    "X01 = matrix(0, 0, 0), X11 = matrix(c(3, 4), 2)))"));
  rassign("kv_t2", listfrom22matfield_(M));
  EXPECT_TRUE(rtrue("identical(kv_t2, unname(kv_t))"));

  arma::field<arma::uvec> U(2, 2);
  // Index values stay zero-based in this builder, unlike in makelistfromuvecfield_, which adds 1:
  // 0 and 3 arrive in R as the doubles 0 and 3.
  U(0, 0) = arma::uvec({0, 3});
  U(1, 0) = arma::uvec({1});
  U(0, 1) = arma::uvec({2});
  U(1, 1) = arma::uvec();
  rassign("kv_v", listfrom22uvecfieldwithnames_(U, "i"));
  EXPECT_TRUE(rtrue("identical(kv_v, list(i00 = matrix(c(0, 3), 2, 1), i10 = matrix(1, 1, 1), "
                    "i01 = matrix(2, 1, 1), i11 = matrix(numeric(0), 0, 1)))"));
  rassign("kv_v2", listfrom22uvecfield_(U));
  EXPECT_TRUE(rtrue("identical(kv_v2, unname(kv_v))"));

  // One column: a list of two, cell (0,0) and NULL; row 1 is not read.
  arma::field<arma::mat> M1(2, 1);
  M1(0, 0) = arma::mat(1, 1, arma::fill::value(7));
  // The 8 is a marker: it would show up in the list if row 1 were read.
  M1(1, 0) = arma::mat(1, 1, arma::fill::value(8));
  rassign("kv_w", listfrom22matfield_(M1));
  EXPECT_TRUE(rtrue("identical(kv_w, list(matrix(7), NULL))"));
  rassign("kv_w2", listfrom22matfieldwithnames_(M1, "X"));
  // The unfilled second element gets an empty name, not a generated one.
  EXPECT_TRUE(rtrue("identical(kv_w2, list(X00 = matrix(7), NULL)) && identical(names(kv_w2), c('X00', ''))"));
}

TEST(RListBuilders, SquareCellListFailures) {
  // More than two columns: the m^2 cells do not fit in a list of 2m elements.
  for (arma::uword m : {3u, 4u}) {
    // A list has two elements per column. Two columns need 4 cells and have 4 elements; three need
    // 9 but have 6, and four need 16 but have 8.
    EXPECT_THROW_MSG(listfrom22matfield_(arma::field<arma::mat>(m, m)),
                     "listfrom22matfield_(): a field of " + std::to_string(m) + " columns has " +
                         std::to_string(m * m) + " cells, more than its list of " +
                         std::to_string(2 * m) + " elements holds");
    EXPECT_THROW_MSG(listfrom22colvecfield_(arma::field<arma::vec>(m, m)), "listfrom22colvecfield_(): a field of");
    EXPECT_THROW_MSG(listfrom22uvecfield_(arma::field<arma::uvec>(m, m)), "listfrom22uvecfield_(): a field of");
    EXPECT_THROW_MSG(listfrom22colvecfieldwithnames_(arma::field<arma::vec>(m, m), "a"),
                     "listfrom22colvecfieldwithnames_(): a field of");
    // This field has only two rows, yet the column count is what gets reported, so the size check
    // comes before cell (2, 0) is requested.
    EXPECT_THROW_MSG(listfrom22matfieldwithnames_(arma::field<arma::mat>(2, m), "a"),
                     "listfrom22matfieldwithnames_(): a field of");
    EXPECT_THROW_MSG(listfrom22uvecfieldwithnames_(arma::field<arma::uvec>(m, m), "a"),
                     "listfrom22uvecfieldwithnames_(): a field of");
  }
  // Fewer rows than columns.
  EXPECT_THROW_MSG(listfrom22matfield_(arma::field<arma::mat>(1, 2)), "field::operator(): index out of bounds");
  EXPECT_THROW_MSG(listfrom22uvecfieldwithnames_(arma::field<arma::uvec>(0, 1), "a"),
                   "field::operator(): index out of bounds");
  // A field with no columns has no cell to read and gives an empty list.
  EXPECT_EQ(0, listfrom22colvecfield_(arma::field<arma::vec>(0, 0)).size());
}

TEST(RListBuilders, RowZeroOfIndexField) {
  arma::field<arma::uvec> U(2, 3);
  for (arma::uword c = 0; c < 3; ++c) {
    // Column c holds c and c + 10, which identifies it in the list. Row 1 holds 99 throughout, so
    // a wrong row would be noticed. The values are not shifted to 1-based.
    U(0, c) = arma::uvec({c, c + 10});
    U(1, c) = arma::uvec({99});
  }
  rassign("kv_r", listfromuvecrowfield_(U));
  EXPECT_TRUE(rtrue("identical(kv_r, list(matrix(c(0, 10), 2, 1), matrix(c(1, 11), 2, 1), "
                    "matrix(c(2, 12), 2, 1)))"));
  // Without a row 0 there is nothing to read for the two columns, so the call fails instead of
  // returning an empty list.
  EXPECT_THROW_MSG(listfromuvecrowfield_(arma::field<arma::uvec>(0, 2)),
                   "field::operator(): index out of bounds");
}

TEST(RListBuilders, NamedMatrices) {
  // The default labels number six, so the matrix needs six columns; its row count is free.
  arma::mat X = arma::reshape(arma::regspace(1, 24), 4, 6);
  rassign("kv_n", nummatwithcolnames_(X));
  EXPECT_TRUE(rtrue("is.matrix(kv_n) && is.double(kv_n) && identical(dim(kv_n), c(4L, 6L)) && "
                    "is.null(rownames(kv_n)) && all(kv_n == matrix(1:24, 4)) && identical(colnames(kv_n), "
                    "c('postmean', 'postsd', 'postmedian', 'lower', 'upper', 'ineff'))"));
  rassign("kv_n0", nummatwithcolnames0_(arma::mat(3, 2, arma::fill::ones)));
  EXPECT_TRUE(rtrue("identical(dimnames(kv_n0), list(NULL, c('priormean', 'priorsd')))"));
  rassign("kv_nv", nummatwithcolnames_(arma::mat(1, 2, arma::fill::zeros),
                                       Rcpp::CharacterVector::create("p", "q")));
  EXPECT_TRUE(rtrue("identical(kv_nv, matrix(0, 1, 2, dimnames = list(NULL, c('p', 'q'))))"));
  // This variant labels rows as well, so it needs exactly five rows and six columns.
  rassign("kv_no", nummatwithcolnamesout_(arma::reshape(arma::regspace(1, 30), 5, 6)));
  EXPECT_TRUE(rtrue("identical(kv_no, matrix(as.numeric(1:30), 5, dimnames = list("
                    "c('mean', 'sd', 'median', 'q.025', 'q.975'), "
                    "c('atetrue', 'atebayes', 'coverbayes', 'marg', 'ateIK', 'coverIK'))))"));
  // Column labels do not depend on there being rows, so a 0 x 6 matrix is accepted.
  rassign("kv_ne", nummatwithcolnames_(arma::mat(0, 6)));
  EXPECT_TRUE(rtrue("identical(dim(kv_ne), c(0L, 6L))"));

  // The bracketed number in the message is the dimension at fault, 1 for rows and 2 for columns.
  // Five columns do not match the six labels.
  EXPECT_THROW_MSG(nummatwithcolnames_(arma::mat(4, 5)),
                   "nummatwithcolnames_(): length of 'dimnames' [2] not equal to array extent");
  EXPECT_THROW_MSG(nummatwithcolnames0_(arma::mat(1, 3)),
                   "nummatwithcolnames0_(): length of 'dimnames' [2] not equal to array extent");
  EXPECT_THROW_MSG(nummatwithcolnames_(arma::mat(2, 2), Rcpp::CharacterVector::create("a")),
                   "length of 'dimnames' [2] not equal to array extent");
  EXPECT_THROW_MSG(nummatwithcolnamesout_(arma::mat(4, 6)),
                   "nummatwithcolnamesout_(): length of 'dimnames' [1] not equal to array extent");
  EXPECT_THROW_MSG(nummatwithcolnamesout_(arma::mat(5, 7)),
                   "length of 'dimnames' [2] not equal to array extent");
}

TEST(RListBuilders, RoundTripsThroughTheReaders) {
  arma::field<arma::mat> M(2, 2);
  arma::field<arma::vec> V(2, 2);
  // A single index walks a field in column-major order, so i = 2 is cell (0, 1). The matrix there
  // is 3 x 2 filled with 2 and the vector is 0, 1, 2; shape and content both differ from cell to
  // cell, so a swap would be caught.
  for (arma::uword i = 0; i < 4; ++i) {
    M(i) = arma::mat(i + 1, 2, arma::fill::value(double(i)));
    V(i) = arma::regspace(0, i);
  }
  // Builder and reader have to agree on cell order. The 2 x 2 field becomes four elements, from
  // which the reader takes k = 2 again.
  arma::field<arma::mat> M2 = field2by2frommatlist_(listfrom22matfield_(M));
  arma::field<arma::vec> V2 = field2by2fromvectorlist_(listfrom22colvecfieldwithnames_(V, "v"));
  ASSERT_EQ(2u, M2.n_rows);
  ASSERT_EQ(2u, V2.n_cols);
  for (arma::uword i = 0; i < 4; ++i) {
    EXPECT_TRUE(arma::approx_equal(M(i), M2(i), "absdiff", 0)) << i;
    EXPECT_TRUE(arma::approx_equal(V(i), V2(i), "absdiff", 0)) << i;
  }
  arma::field<arma::vec> C(3, 1);
  C(0) = arma::vec({1.5});
  // The empty vector travels as a 0 x 1 matrix and returns empty, keeping the third vector in
  // third place. In the stacked result further down it adds nothing.
  C(1) = arma::vec();
  C(2) = arma::vec({-2, 3});
  arma::field<arma::vec> C2 = fieldfromvectorlist_(makelistfromvecfieldwithnames_(C, "c"));
  ASSERT_EQ(3u, C2.n_rows);
  for (arma::uword i = 0; i < 3; ++i) EXPECT_TRUE(arma::approx_equal(C(i), C2(i), "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(rbindfromvectorlist_(makelistfromvecfield_(C)),
                                 arma::vec({1.5, -2, 3}), "absdiff", 0));
  arma::mat X = {{1, 2, 3, 4, 5, 6}};
  // The column labels added by the builder do not stop the matrix reader; only dims and values
  // come back.
  EXPECT_TRUE(arma::approx_equal(rtoA_(nummatwithcolnames_(X)), X, "absdiff", 0));
}

TEST(RFieldUtilities, MergeColumnFields) {
  arma::field<arma::vec> A(2, 1), B(3, 1);
  for (arma::uword i = 0; i < 2; ++i) A(i) = arma::vec({double(i)});
  for (arma::uword i = 0; i < 3; ++i) B(i) = arma::vec({10.0 + i, 0});
  // The cells of the first argument come first, then those of the second, each in row order, in
  // one column.
  arma::field<arma::vec> R = mergecolvecfield_(A, B);
  ASSERT_EQ(5u, R.n_rows);
  ASSERT_EQ(1u, R.n_cols);
  const double first[] = {0, 1, 10, 11, 12};
  for (arma::uword i = 0; i < 5; ++i) EXPECT_EQ(first[i], R(i)(0)) << i;

  arma::field<arma::mat> P(1, 2), Q(1, 1);  // only column 0 is read
  P(0, 0) = arma::mat(1, 1, arma::fill::value(1));
  // Marks the column that must be left out: the merged field has two cells, 1 and then the 1 x 2
  // matrix from Q.
  P(0, 1) = arma::mat(1, 1, arma::fill::value(5));
  Q(0, 0) = arma::mat({{2, 3}});
  arma::field<arma::mat> S = mergecolvecfield_(P, Q);
  ASSERT_EQ(2u, S.n_rows);
  EXPECT_EQ(1, S(0)(0, 0));
  EXPECT_EQ(2u, S(1).n_cols);

  // Merging with a field that has no rows or no columns is an error, not a no-op. The text is
  // Armadillo's own for an invalid range.
  const char* bounds = "field::subfield(): indices out of bounds or incorrectly used";
  EXPECT_THROW_MSG(mergecolvecfield_(arma::field<arma::vec>(0, 1), B), bounds);
  EXPECT_THROW_MSG(mergecolvecfield_(A, arma::field<arma::vec>(0, 1)), bounds);
  EXPECT_THROW_MSG(mergecolvecfield_(A, arma::field<arma::vec>(2, 0)), bounds);
  EXPECT_THROW_MSG(mergecolvecfield_(arma::field<arma::mat>(2, 1, 2), Q), "field::subfield(): field must be 2D");
}

TEST(RFieldUtilities, GatherThroughIndexField) {
  arma::vec y = {10, 20, 30, 40};
  arma::field<arma::uvec> I(3, 1);
  // Values come out in the order of the index cells and of the indices within them, and are not
  // sorted by size: (2, 0) picks 30 and 10, then (3) picks 40.
  I(0) = arma::uvec({2, 0});
  I(1) = arma::uvec();
  I(2) = arma::uvec({3});
  EXPECT_TRUE(arma::approx_equal(sortandrbindgivenuvecfield_(y, I), arma::vec({30, 10, 40}), "absdiff", 0));
  EXPECT_EQ(0u, sortandrbindgivenuvecfield_(y, arma::field<arma::uvec>(0, 1)).n_elem);
  // y has four elements, so 4 is the first index past the end.
  I(1) = arma::uvec({4});
  EXPECT_THROW_MSG(sortandrbindgivenuvecfield_(y, I), "Mat::elem(): index out of bounds");
  EXPECT_THROW_MSG(sortandrbindgivenuvecfield_(y, arma::field<arma::uvec>(1, 0)),
                   "field::operator(): index out of bounds");
}

// ============================== statistics evaluated by R ==============================

TEST(RStats, MeansAndStandardDeviationsAgreeWithR) {
  // Pairs C++ data with the equivalent R vector. The empty and all-NaN rows have no mean or
  // deviation; R's answer for them is a NaN or NA, which expect_same treats alike.
  struct Case {
    std::vector<double> x;
    const char* r;
  } cases[] = {
      {{1, NAN, 3}, "c(1, NA, 3)"},
      {{}, "numeric(0)"},
      {{NAN, NAN}, "c(NA, NaN)"},
      {{1, 2, 3, 4}, "c(1, 2, 3, 4)"},
      {{5, NAN}, "c(5, NA)"},
      {{-0.25, 1e6, 3.5, 2}, "c(-0.25, 1e6, 3.5, 2)"},
  };
  for (const Case& c : cases) {
    const arma::vec x(c.x);
    const std::string r = c.r;
    expect_same(kvtest::rnum("mean(" + r + ", na.rm = TRUE)"), meancna_(x), "mean " + r);
    expect_same(kvtest::rnum("sd(" + r + ", na.rm = TRUE)"), sdcna_(x), "sd " + r);
  }
  EXPECT_DOUBLE_EQ(2, meancna_(arma::vec({1, NAN, 3})));
  // The squared deviations from 2.5 add up to 5, and dividing by n - 1 = 3 gives the square root
  // of 5/3.
  EXPECT_NEAR(1.2909944487358056, sdcna_(arma::vec({1, 2, 3, 4})), 1e-15);

  // In ten rows, elements 2, 15 and 40 fall in columns 1, 2 and 4. Column 3 stays complete, so
  // columns with and without missing values are both compared.
  arma::mat X = kvtest::rmat("set.seed(7); kv_X <- matrix(rnorm(40), 10); kv_X[c(2, 15, 40)] <- NA; kv_X");
  arma::vec m = meanmatcna_(X), s = sdmatcna_(X);
  EXPECT_TRUE(arma::approx_equal(m, kvtest::rvec("colMeans(kv_X, na.rm = TRUE)"), "absdiff", 1e-14));
  EXPECT_TRUE(arma::approx_equal(s, kvtest::rvec("apply(kv_X, 2, sd, na.rm = TRUE)"), "absdiff", 1e-14));
  EXPECT_EQ(0u, meanmatcna_(arma::mat(5, 0)).n_elem);
  EXPECT_EQ(0u, sdmatcna_(arma::mat(5, 0)).n_elem);
}

TEST(RStats, QuantilesAgreeWithR) {
  // R interpolates at position 1 + (n - 1) p: for p = 0.025 that is 1 + 9 * 0.025 = 1.225. Results
  // follow the order of the probabilities given, not their size.
  EXPECT_TRUE(arma::approx_equal(quantile_(arma::regspace(1, 10), arma::vec({0.5, 0.025, 0.975})),
                                 arma::vec({5.5, 1.225, 9.775}), "absdiff", 1e-12));
  // NaN is dropped before the quantile is taken, leaving the median of 1 and 2.
  EXPECT_DOUBLE_EQ(1.5, quantile_(arma::vec({1, 2, NAN}), arma::vec({0.5}))(0));
  EXPECT_EQ(0u, quantile_(arma::vec({1, 2}), arma::vec()).n_elem);

  arma::vec x = kvtest::rvec("set.seed(11); kv_x <- rexp(57)");
  arma::vec p = {0, 0.1, 0.333, 0.5, 0.975, 1};
  EXPECT_TRUE(arma::approx_equal(
      quantile_(x, p), kvtest::rvec("unname(quantile(kv_x, c(0, 0.1, 0.333, 0.5, 0.975, 1)))"), "absdiff", 0));
  // std::to_string writes six decimals, which is enough for these values. A finer probability
  // would be rounded before R sees it and the exact comparison could fail.
  for (double q : {0.0, 0.3, 0.5, 0.975})
    EXPECT_EQ(kvtest::rnum("quantile(kv_x, " + std::to_string(q) + ")[[1]]"), quantiles_(x, q)) << q;

  arma::mat X = kvtest::rmat("set.seed(5); kv_X <- matrix(rnorm(30), 10); kv_X");
  // The result has one row per column of X and one column per probability. R's apply returns the
  // transpose of that, hence the t() in the expected value.
  arma::mat Q = quantilem_(X, arma::vec({0.5, 0.025, 0.975}));
  ASSERT_EQ(3u, Q.n_rows);
  ASSERT_EQ(3u, Q.n_cols);
  EXPECT_TRUE(arma::approx_equal(
      Q, kvtest::rmat("t(apply(kv_X, 2, quantile, probs = c(0.5, 0.025, 0.975)))"), "absdiff", 0));
  // No columns give no rows, but the single probability still determines the column count.
  arma::mat Q0 = quantilem_(arma::mat(4, 0), arma::vec({0.5}));
  EXPECT_EQ(0u, Q0.n_rows);
  EXPECT_EQ(1u, Q0.n_cols);
}

TEST(RStats, ErrorsRaisedInsideRCarryRsMessage) {
  // The expected text is taken from R at run time, so the test does not depend on the wording or
  // language of R's messages.
  const std::string probs = kvtest::rstr("tryCatch(quantile(1:3, 1.5), error = conditionMessage)");
  EXPECT_EQ(probs, message_of([] { quantile_(arma::vec({1, 2, 3}), arma::vec({1.5})); }));
  EXPECT_THROW(quantile_(arma::vec({1, 2, 3}), arma::vec({1.5})), Rcpp::eval_error);
  EXPECT_EQ(probs, message_of([] { quantilem_(arma::mat(3, 2, arma::fill::ones), arma::vec({-1})); }));

  // quantiles_ keeps missing values and lets R raise its error, in contrast to quantile_, which
  // drops them.
  const std::string na = kvtest::rstr("tryCatch(quantile(c(1, 2, NA), 0.5), error = conditionMessage)");
  EXPECT_EQ(na, message_of([] { quantiles_(arma::vec({1, 2, NAN}), 0.5); }));
  EXPECT_THROW(quantiles_(arma::vec({1, 2, NAN}), 0.5), Rcpp::eval_error);
}

TEST(RStats, PackageLookupFailures) {
  // Detaching removes stats from the search path while its namespace can stay loaded, so this
  // shows that the lookup depends on the package being attached.
  reval("detach('package:stats')");
  const std::string detached = message_of([] { sdcna_(arma::vec({1, 2})); });
  const std::string qdetached = message_of([] { quantile_(arma::vec({1, 2}), arma::vec({0.5})); });
  // Attached again before the messages are checked, because the rest of this test and other tests
  // need stats.
  reval("suppressPackageStartupMessages(library(stats))");
  EXPECT_EQ("cannot convert to environment", detached);
  EXPECT_EQ("cannot convert to environment", qdetached);
  // Attached again, found again: nothing is cached.
  EXPECT_DOUBLE_EQ(1.5, quantiles_(arma::vec({1, 2}), 0.5));

  EXPECT_THROW(kvr::rpackageenv("kvnotapackage"), Rcpp::not_compatible);
  EXPECT_EQ("cannot convert to function",
            message_of([] { kvr::rpackagecall("stats", "kvnotafunction", Rcpp::List()); }));
  // The name exists in base, but it is a number, and the error is the same as for an unknown name.
  EXPECT_EQ("cannot convert to function", message_of([] { kvr::rpackagecall("base", "pi", Rcpp::List()); }));
  // A function of a package that is loaded but not in that environment's frame.
  EXPECT_EQ("cannot convert to function", message_of([] { kvr::rpackagecall("stats", "mean", Rcpp::List()); }));
}

TEST(RStats, CallMechanismPassesArgumentsInOrderWithNames) {
  // Named and positional arguments are mixed on purpose. sep joins the two strings to a-b;
  // collapse has no visible effect, because the result has only one element.
  Rcpp::RObject r = kvr::rpackagecall(
      "base", "paste", Rcpp::List::create(Rcpp::Named("sep") = "-", "a", "b", Rcpp::Named("collapse") = "+"));
  EXPECT_EQ("a-b", rtostring_(r));
  // Functions from the coda environment, evaluated in the global environment.
  Rcpp::RObject ch = kvr::rpackagecall("coda", "mcmc", Rcpp::List::create(arma::vec({1, 2, 3})));
  rassign("kv_ch", ch);
  EXPECT_TRUE(rtrue("inherits(kv_ch, 'mcmc') && identical(as.numeric(kv_ch), c(1, 2, 3))"));

  // An R interrupt inside the call becomes the interrupt exception, an R error
  // an eval_error with R's message.
  Rcpp::RObject interrupt = reval(
      "quote(signalCondition(structure(list(message = '', call = NULL), class = c('interrupt', 'condition'))))");
  // signalCondition by itself does not stop evaluation, so the exception shows that a condition of
  // class interrupt is caught on the way. The exception type is checked directly because it has no
  // message to compare.
  EXPECT_THROW(kvr::rprotectedeval(interrupt, R_GlobalEnv), Rcpp::internal::InterruptedException);
  // quote delays the call, so stop runs inside rprotectedeval and not while reval builds the
  // expression. The resulting message is the bare condition text, without R's error prefix.
  Rcpp::RObject err = reval("quote(stop('kv failure'))");
  EXPECT_EQ("kv failure", message_of([&] { kvr::rprotectedeval(err, R_GlobalEnv); }));
  // A warning does not end the evaluation; the value of the block, 3, still comes back.
  Rcpp::RObject warn = reval("quote({warning('kv warning'); 3})");
  EXPECT_EQ(3, rtodouble_(kvr::rprotectedeval(warn, R_GlobalEnv)));
}

TEST(RStats, SurvivesGarbageCollectionAtEveryAllocation) {
  arma::vec x = {3, 1, NAN, 2, 5};
  // With torture on, R collects garbage at its allocations, so an object left unprotected is
  // likely to be lost at once instead of on rare occasions. It slows R heavily, so it covers only
  // the calls under test.
  reval("gctorture(TRUE)");
  arma::vec q = quantile_(x, arma::vec({0.25, 0.5}));
  double s = sdcna_(x);
  arma::field<arma::mat> F = field2by2frommatlist_(reval("list(matrix(1), matrix(2), matrix(3), matrix(4))"));
  arma::field<arma::vec> V(2, 2);
  // The other three cells stay empty but still count, so the list must have four elements.
  V(0, 0) = arma::vec({1});
  Rcpp::List L = listfrom22colvecfieldwithnames_(V, "v");
  // Switched off before the checks, since one of them evaluates R code too.
  reval("gctorture(FALSE)");
  // Without the NaN the sorted values are 1, 2, 3, 5. The positions are 1 + 3 * 0.25 = 1.75 and 1
  // + 3 * 0.5 = 2.5, which interpolate to 1.75 and 2.5.
  EXPECT_TRUE(arma::approx_equal(q, arma::vec({1.75, 2.5}), "absdiff", 1e-12));
  EXPECT_DOUBLE_EQ(kvtest::rnum("sd(c(3, 1, 2, 5))"), s);
  EXPECT_EQ(4, F(1, 1)(0, 0));
  EXPECT_EQ(4, L.size());
}
