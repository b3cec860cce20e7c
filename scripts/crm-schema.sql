-- The CRM's contact view, as a table with the view's columns and widths. The
-- sample data, the tests' CRM fixture and the benchmarks all make it from here.
create table FilteredContact (
  parentcustomeridname nvarchar(160), fullName nvarchar(160), firstname nvarchar(50), lastname nvarchar(50),
  emailaddress1 nvarchar(100), fax nvarchar(50), mobilephone nvarchar(50),
  telephone1 nvarchar(50), telephone2 nvarchar(50), telephone3 nvarchar(50));
