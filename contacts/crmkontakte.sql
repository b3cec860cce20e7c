select

  parentcustomeridname as Firma,
  fullName,
  firstname,
  lastname,
  emailaddress1,
  fax,
  mobilephone,
  telephone1,
  telephone2,
  telephone3

from FilteredContact
order by lastname,firstname
