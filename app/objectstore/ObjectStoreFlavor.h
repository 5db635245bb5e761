#pragma once
// Which provider family a connect form shows: an S3 form (Amazon S3, or a
// custom endpoint behind its advanced section) or an R2 form.

enum class ObjectStoreFlavor { s3, r2 };
