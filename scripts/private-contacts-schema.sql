-- The private contact table, as the contact export fills it. The sample data
-- and the tests' fixture make it from here.
create table Telefonliste (
  ID integer primary key autoincrement,
  Firstname varchar(255), Lastname varchar(255),
  BusinessTelephoneNumber varchar(255), MobileTelephoneNumber varchar(255), HomeTelephoneNumber varchar(255),
  Business2TelephoneNumber varchar(255), Home2TelephoneNumber varchar(255),
  Firma varchar(50), emailaddress1 varchar(70));
